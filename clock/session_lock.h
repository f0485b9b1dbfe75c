// One stand-alone saver per Wayland session. An idle manager may run its
// command again while the saver from before still runs (a second timeout, a
// command list with it twice); a second full-screen saver on top of the first
// would only double the work and need two ends. The lock is a file in the
// session's runtime folder, held with flock for as long as the saver runs,
// so that it is free again the moment the process ends, however it ends.
#pragma once

#include <QString>

namespace qm {

class SessionLock {
 public:
  SessionLock() = default;
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // The lock file for the Wayland display `display` (WAYLAND_DISPLAY: a
  // name in `runtimeDir` or a path) in `runtimeDir` (XDG_RUNTIME_DIR);
  // empty when there is no runtime folder.
  static QString PathFor(const QString& runtimeDir, const QString& display);

  // Takes the lock at `path`: false when another process holds it. A file
  // that cannot be made or locked at all takes nothing and returns true: no
  // lock is no reason to stay dark.
  bool Take(const QString& path);

 private:
  int fd_ = -1;
};

}  // namespace qm
