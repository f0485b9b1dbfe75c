// anigif's verbs. Each returns the exit code, after printing any error as one
// line on standard error.
#pragma once

#include "tools/anigif/options.h"

namespace anigif {

int Fail(int code, const std::string& message);

int Info(const Options& o);
int Render(const Options& o);
int Snapshot(const Options& o);
int Sheet(const Options& o, int argc, char** argv);
int Play(const Options& o, int argc, char** argv);

}  // namespace anigif
