// The control's numbered run-time errors, values a caller can test.
#pragma once

#include <stdexcept>
#include <string>

#include "quillmere/anigif_export.h"

namespace qm {

enum class ErrorCode : int {
  Overflow = 6,
  SubscriptOutOfRange = 9,
  TypeMismatch = 13,
  ReadPastEnd = 53,
};

// Default text of each error number.
const char* ErrorText(ErrorCode code);

// Exported: thrown through the library to its users.
class QM_ANIGIF_EXPORT ControlError : public std::runtime_error {
 public:
  explicit ControlError(ErrorCode code, std::string source = {}, std::string description = {});
  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  ErrorCode code_;
  std::string source_;
  std::string description_;
};

}  // namespace qm
