// The one-saver-per-session lock: where its file is, that a second holder is
// refused while the first holds it and let in once it is gone, and that no
// runtime folder means no lock rather than no saver.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "clock/session_lock.h"

namespace qm {
namespace {

TEST(SessionLockTest, OneFilePerDisplayInTheRuntimeFolder) {
  struct Case {
    const char* runtime;
    const char* display;
    const char* path;
  } cases[] = {
      {"/run/user/1000", "wayland-1", "/run/user/1000/quillmere-wayland-1.lock"},
      {"/run/user/1000", "", "/run/user/1000/quillmere-wayland-0.lock"},
      // A display given as a path names its socket: only the name counts.
      {"/run/user/1000", "/tmp/sockets/wayland-7", "/run/user/1000/quillmere-wayland-7.lock"},
      {"", "wayland-1", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SessionLock::PathFor(QString::fromLatin1(c.runtime), QString::fromLatin1(c.display)),
              QString::fromLatin1(c.path))
        << c.runtime << " " << c.display;
}

TEST(SessionLockTest, ASecondHolderWaitsForTheFirstToGo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = SessionLock::PathFor(dir.path(), QStringLiteral("wayland-1"));
  auto first = std::make_unique<SessionLock>();
  ASSERT_TRUE(first->Take(path));
  SessionLock second;
  EXPECT_FALSE(second.Take(path));
  // Another display of the same user is another session.
  SessionLock other;
  EXPECT_TRUE(other.Take(SessionLock::PathFor(dir.path(), QStringLiteral("wayland-2"))));
  first.reset();
  EXPECT_TRUE(second.Take(path));
}

TEST(SessionLockTest, NoFileToLockIsNoReasonToStayDark) {
  SessionLock lock;
  EXPECT_TRUE(lock.Take({}));
  EXPECT_TRUE(lock.Take(QStringLiteral("/nonexistent-folder/quillmere-wayland-1.lock")));
}

}  // namespace
}  // namespace qm
