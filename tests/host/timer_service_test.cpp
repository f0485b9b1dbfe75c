/*
 * Tests two timer services. The first is a virtual-clock service that fires ticks only when the
 * test calls Advance or RunUntilIdle, and it logs each firing with its id and time. The second is
 * a Qt-backed service that fires from a real event loop. The manual tests check the exact order of
 * firings: due ticks come out earliest first, ties go in arming order, and periodic timers
 * reschedule themselves. They also cover kills and re-arms made from inside callbacks. The Qt
 * tests run their timers inside RunLoop, whose guard timer turns a hang into a false result.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/qt/qt_timer_service.h"
#include "tests/support/testhost/manual_timer_service.h"

namespace qm {
using test::ManualTimerService;
namespace {

// ---- the virtual-clock service ------------------------------------------

struct Arm {
  // Ids may be negative; the NegativeIdsAreIds case arms -4 and 4 as two separate timers.
  TimerId id;
  // The period in virtual milliseconds; the ZeroIntervalStepsOneMs case shows that 0 steps the
  // clock 1 ms per firing.
  uint32_t intervalMs;
};

// One scenario: the timers are armed in vector order, then the clock is moved forward once by
// advanceMs.
struct OrderCase {
  const char* label;
  std::vector<Arm> arms;
  uint64_t advanceMs;
  // The expected firings in log order, each with its absolute virtual time.
  std::vector<ManualTimerService::Firing> want;
};

// An empty fixture that exists only to carry an OrderCase parameter.
class ManualOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ManualOrder, FiresDueTicksEarliestFirstTiesInArmingOrder) {
  const auto& c = GetParam();
  ManualTimerService timers;
  std::vector<TimerId> seen;
  for (const auto& a : c.arms) {
    // Arming order decides ties, and each callback records its id so the order in which callbacks
    // ran can be compared with the log.
    ASSERT_TRUE(timers.SetTimer(a.id, a.intervalMs, [&](TimerId id) { seen.push_back(id); }));
  }
  // A single call fires every tick due up to and including advanceMs: at 50 ms a 50-ms timer
  // fires, at 49 ms it does not.
  timers.Advance(c.advanceMs);

  ASSERT_EQ(timers.Log().size(), c.want.size());
  for (size_t i = 0; i < c.want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(timers.Log()[i].id, c.want[i].id);
    EXPECT_EQ(timers.Log()[i].atMs, c.want[i].atMs);
  }
  EXPECT_EQ(seen, timers.FiredIds());
  // The clock ends at the requested time, not at the last firing: Periodic advances 65 ms, fires
  // last at 60, and Now reports 65.
  EXPECT_EQ(timers.Now(), c.advanceMs);
  // Periodic: nothing was killed, so everything is still armed.
  EXPECT_EQ(timers.ArmedCount(), c.arms.size());
}

// Trace of EarliestFirst: timer 2 at 10 ms fires at 10, 20 and 30, and timer 1 at 30 ms fires at
// 30. At 30 the tie goes to timer 1 because it was armed first. The lambda turns each label into
// the test name, so labels must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualOrder,
    ::testing::Values(OrderCase{"NothingDueYet", {{1, 50}}, 49, {}},
                      OrderCase{"DueExactlyAtTheEnd", {{1, 50}}, 50, {{1, 50}}},
                      OrderCase{"Periodic", {{7, 20}}, 65, {{7, 20}, {7, 40}, {7, 60}}},
                      OrderCase{"EarliestFirst", {{1, 30}, {2, 10}}, 30, {{2, 10}, {2, 20}, {1, 30}, {2, 30}}},
                      OrderCase{"TiesInArmingOrder", {{9, 10}, {3, 10}, {5, 10}}, 10, {{9, 10}, {3, 10}, {5, 10}}},
                      OrderCase{"NegativeIdsAreIds", {{-4, 20}, {4, 20}}, 20, {{-4, 20}, {4, 20}}},
                      OrderCase{"ZeroIntervalStepsOneMs", {{1, 0}}, 3, {{1, 1}, {1, 2}, {1, 3}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Re-arming id 1 at 60 ms with 30 ms drops the old 100-ms schedule and its callback, so the next
// due time is 60 + 30 = 90.
TEST(ManualTimer, ReArmReplacesIntervalCallbackAndRestartsTheCount) {
  ManualTimerService timers;
  std::vector<std::string> seen;
  timers.SetTimer(1, 100, [&](TimerId) { seen.push_back("old"); });
  timers.Advance(60);
  timers.SetTimer(1, 30, [&](TimerId) { seen.push_back("new"); });
  EXPECT_EQ(timers.Interval(1), 30u);
  EXPECT_EQ(timers.ArmedCount(), 1u);
  timers.Advance(60);  // to 120: due at 90 and 120, the old 100 never comes
  EXPECT_EQ(seen, (std::vector<std::string>{"new", "new"}));
  EXPECT_EQ(timers.Log()[0].atMs, 90u);
}

TEST(ManualTimer, KillInsideOwnCallbackMakesItOneShot) {
  ManualTimerService timers;
  // The kill happens during the first firing at 40, so the rest of Advance(1000) finds nothing
  // armed.
  timers.SetTimer(5, 40, [&](TimerId id) { timers.KillTimer(id); });
  timers.Advance(1000);
  EXPECT_EQ(timers.FiredIds(), (std::vector<TimerId>{5}));
  EXPECT_FALSE(timers.IsArmed(5));
  // An id that is not armed reports an interval of 0.
  EXPECT_EQ(timers.Interval(5), 0u);
  EXPECT_FALSE(timers.KillTimer(5));
}

TEST(ManualTimer, OneShotChainReArmedWithNextDelay) {
  // The way an animation runs: kill at each tick, arm again with the next delay.
  ManualTimerService timers;
  const std::vector<uint32_t> delays = {100, 50, 70};
  size_t next = 0;
  // A std::function is used so the lambda can pass itself back to SetTimer.
  std::function<void(TimerId)> tick = [&](TimerId id) {
    timers.KillTimer(id);
    // next is incremented before the comparison, so the third tick makes next 3 and arms nothing;
    // firings fall at 100, 100+50 and 150+70.
    if (++next < delays.size()) timers.SetTimer(id, delays[next], tick);
  };
  timers.SetTimer(1, delays[0], tick);
  // Returns true because nothing is armed before the 10000 ms limit.
  EXPECT_TRUE(timers.RunUntilIdle(10000));
  ASSERT_EQ(timers.Log().size(), 3u);
  EXPECT_EQ(timers.Log()[0].atMs, 100u);
  EXPECT_EQ(timers.Log()[1].atMs, 150u);
  EXPECT_EQ(timers.Log()[2].atMs, 220u);
  EXPECT_EQ(timers.Now(), 220u);  // stops at the last tick, not at the limit
}

TEST(ManualTimer, CallbackKillsAnotherTimerDueAtTheSameInstant) {
  ManualTimerService timers;
  // Both timers fall due at 10 ms; timer 1 was armed first, so it runs first and kills timer 2
  // before timer 2 is dispatched.
  timers.SetTimer(1, 10, [&](TimerId) { timers.KillTimer(2); });
  timers.SetTimer(2, 10, [&](TimerId) { ADD_FAILURE() << "killed timer ticked"; });
  timers.Advance(50);
  // Five copies of id 1, one for each of the firings at 10, 20, 30, 40 and 50.
  EXPECT_EQ(timers.FiredIds(), (std::vector<TimerId>(5, 1)));
  EXPECT_FALSE(timers.IsArmed(2));
}

TEST(ManualTimer, CallbackArmsAnotherTimerCountedFromNow) {
  ManualTimerService timers;
  timers.SetTimer(1, 25, [&](TimerId id) {
    timers.KillTimer(id);
    // A timer armed from inside a callback counts from the callback's time, 25 + 5 = 30, and fires
    // within the same Advance(100).
    timers.SetTimer(2, 5, [&](TimerId id2) { timers.KillTimer(id2); });
  });
  timers.Advance(100);
  ASSERT_EQ(timers.Log().size(), 2u);
  EXPECT_EQ(timers.Log()[1].id, 2);
  EXPECT_EQ(timers.Log()[1].atMs, 30u);
}

TEST(ManualTimer, RunUntilIdleStopsAtTheLimitWhileArmed) {
  ManualTimerService timers;
  timers.SetTimer(1, 10, [](TimerId) {});
  // With a limit of 35 the 10-ms timer fires at 10, 20 and 30; the call returns false because the
  // timer is still armed.
  EXPECT_FALSE(timers.RunUntilIdle(35));
  EXPECT_EQ(timers.FiredIds().size(), 3u);
  EXPECT_TRUE(timers.IsArmed(1));
  // Clearing the log leaves the timer armed; only the KillTimer call below disarms it.
  timers.ClearLog();
  EXPECT_TRUE(timers.Log().empty());
  EXPECT_TRUE(timers.KillTimer(1));
  EXPECT_TRUE(timers.RunUntilIdle(1000));
}

TEST(ManualTimer, EmptyCallbackIsRefused) {
  ManualTimerService timers;
  // A default-constructed, empty callback is refused and nothing is armed.
  EXPECT_FALSE(timers.SetTimer(1, 10, TimerCallback{}));
  EXPECT_FALSE(timers.IsArmed(1));
}

// ---- the Qt service --------------------------------------------------------

QCoreApplication& App() {
  // These are static because QCoreApplication keeps a reference to argc and uses argv, so both
  // must outlive the application object.
  static int argc = 1;
  static char name[] = "timer_service_test";
  static char* argv[] = {name, nullptr};
  // Reuses an application that already exists, so only one is ever created per process.
  if (auto* app = QCoreApplication::instance()) return *app;
  // A function-local static, built on the first call that finds no instance.
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the loop until `done` is called or a guard of `guardMs` runs out;
// false when the guard ended it.
bool RunLoop(const std::function<void(std::function<void()> done)>& body, int guardMs = 10000) {
  // Makes sure the application exists before any QEventLoop or QTimer is created.
  App();
  QEventLoop loop;
  bool finished = false;
  // A single-shot guard quits the loop after guardMs while finished stays false; that is how a
  // hang shows up as failure.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.quit(); });
  guard.start(guardMs);
  // done may be called synchronously inside body; it sets finished so that exec below is skipped,
  // because a quit issued before exec does not stop a later exec.
  body([&] {
    finished = true;
    loop.quit();
  });
  if (!finished) loop.exec();
  return finished;
}

TEST(QtTimer, ShorterIntervalTicksFirstAndTimersRepeat) {
  std::vector<TimerId> seen;
  QtTimerService timers;
  ASSERT_TRUE(RunLoop([&](auto done) {
    timers.SetTimer(1, 200, [&](TimerId id) { seen.push_back(id); });
    // This copy of done is captured so the callback can end the loop after timer 2 has fired three
    // times.
    timers.SetTimer(2, 20, [&, done](TimerId id) {
      seen.push_back(id);
      if (std::count(seen.begin(), seen.end(), TimerId{2}) == 3) {
        // Both kills happen before done, which the ArmedCount check at the end relies on.
        timers.KillTimer(1);
        timers.KillTimer(2);
        done();
      }
    });
  }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 2);
  // Periodic: three ticks from one SetTimer.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), TimerId{2}), 3);
  EXPECT_EQ(timers.ArmedCount(), 0u);
}

TEST(QtTimer, KilledTimerNeverTicks) {
  // Ticks of a killed id, including one already due in the same pass, must not arrive.
  QtTimerService timers;
  bool killedTicked = false;
  int aTicks = 0;
  ASSERT_TRUE(RunLoop([&](auto done) {
    // This timer is killed right after arming, before the loop runs, so it must never fire.
    timers.SetTimer(10, 5, [&](TimerId) { killedTicked = true; });
    timers.SetTimer(11, 5, [&](TimerId) {
      ++aTicks;
      // Killing 10 again hits an id that is already gone; the return value is ignored.
      timers.KillTimer(10);
      timers.KillTimer(12);
    });
    // It is due at the same 5 ms as timer 11, so timer 11's kill may land in the same dispatch
    // pass.
    timers.SetTimer(12, 5, [&](TimerId) { killedTicked = true; });
    timers.KillTimer(10);
    // The 120-ms timer ends the test; it kills the survivors first so that ArmedCount reaches 0.
    timers.SetTimer(13, 120, [&, done](TimerId) {
      timers.KillTimer(11);
      timers.KillTimer(13);
      done();
    });
  }));
  EXPECT_FALSE(killedTicked);
  EXPECT_GT(aTicks, 0);
  EXPECT_EQ(timers.ArmedCount(), 0u);
}

TEST(QtTimer, ReArmReplacesCallback) {
  QtTimerService timers;
  std::vector<std::string> seen;
  ASSERT_TRUE(RunLoop([&](auto done) {
    timers.SetTimer(1, 10, [&](TimerId) { seen.push_back("old"); });
    // Re-arming id 1 before the loop runs replaces the timer; the ArmedCount of 1 below shows that
    // no second timer was added.
    timers.SetTimer(1, 15, [&, done](TimerId id) {
      seen.push_back("new");
      timers.KillTimer(id);
      done();
    });
    EXPECT_EQ(timers.ArmedCount(), 1u);
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"new"}));
}

TEST(QtTimer, OneShotChainThroughKillAndReArm) {
  QtTimerService timers;
  std::vector<int> frames;
  // Declared outside the body so the lambda can capture itself by reference and re-arm with it.
  std::function<void(TimerId)> tick;
  ASSERT_TRUE(RunLoop([&](auto done) {
    tick = [&, done](TimerId id) {
      timers.KillTimer(id);
      frames.push_back(static_cast<int>(frames.size()) + 1);
      if (frames.size() < 4) {
        timers.SetTimer(id, 10, tick);
      } else {
        done();
      }
    };
    timers.SetTimer(42, 10, tick);
  }));
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(timers.ArmedCount(), 0u);
}

TEST(QtTimer, CallbackMayDestroyTheService) {
  auto timers = std::make_unique<QtTimerService>();
  int ticks = 0;
  bool laterTicked = false;
  ASSERT_TRUE(RunLoop([&](auto done) {
    timers->SetTimer(1, 10, [&, done](TimerId) {
      ++ticks;
      timers.reset();  // the owner goes away inside its own tick
      // done fires 100 ms later, well past timer 3's 60 ms, so any tick that leaked through would
      // have had time to arrive.
      QTimer::singleShot(100, [done] { done(); });
    });
    timers->SetTimer(3, 60, [&](TimerId) { laterTicked = true; });
  }));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timers, nullptr);
  // Due after the service was gone: it must never tick.
  EXPECT_FALSE(laterTicked);
}

TEST(QtTimer, DestroyingTheServiceKillsAllTimers) {
  bool ticked = false;
  ASSERT_TRUE(RunLoop([&](auto done) {
    {
      QtTimerService timers;
      // Both timers are due at 5 ms, but the service is destroyed at the end of this block, before
      // the loop runs.
      timers.SetTimer(1, 5, [&](TimerId) { ticked = true; });
      timers.SetTimer(2, 5, [&](TimerId) { ticked = true; });
      EXPECT_EQ(timers.ArmedCount(), 2u);
    }
    // Gives the loop 60 ms in which any stray tick could arrive.
    QTimer::singleShot(60, [done] { done(); });
  }));
  EXPECT_FALSE(ticked);
}

TEST(QtTimer, KillOfUnknownIdAndEmptyCallbackAreRefused) {
  // No RunLoop runs here, so the application is created directly.
  App();
  QtTimerService timers;
  // Killing an id that was never armed returns false.
  EXPECT_FALSE(timers.KillTimer(99));
  EXPECT_FALSE(timers.SetTimer(1, 10, TimerCallback{}));
  EXPECT_EQ(timers.ArmedCount(), 0u);
}

}  // namespace
}  // namespace qm
