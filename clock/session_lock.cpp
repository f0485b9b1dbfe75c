/*
 * Take opens the file, tries a non-blocking exclusive flock and keeps the descriptor, closing any
 * earlier one; the destructor closes it, which frees the lock.
 */
#include "clock/session_lock.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

SessionLock::~SessionLock() {
  if (fd_ >= 0) close(fd_);
}

QString SessionLock::PathFor(const QString& runtimeDir, const QString& display) {
  if (runtimeDir.isEmpty()) return {};
  QString name = QFileInfo(display.isEmpty() ? QStringLiteral("wayland-0") : display).fileName();
  return runtimeDir + QStringLiteral("/quillmere-") + name + QStringLiteral(".lock");
}

bool SessionLock::Take(const QString& path) {
  if (path.isEmpty()) return true;
  const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another holder; any other flock failure returns true, like a file
    // that cannot be opened.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace qm
