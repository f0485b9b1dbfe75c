// The system timer period the saver asks for while it runs. Windows ticks
// its timers every 15.6 ms by default; a frame due at 100 ms would show at
// 109 ms or so. The period is raised to 1 ms for as long as the object lives
// (the screen and the preview), so the control's SetTimer deadlines are kept
// to a millisecond. Programs that host the control decide this themselves:
// the control's library never raises it.
#pragma once

namespace qm::winsaver {

class SystemTimerPeriod {
 public:
  explicit SystemTimerPeriod(unsigned periodMs = 1);
  // The request is withdrawn here; a process that ends without unwinding
  // (ExitProcess) has its request dropped by the system.
  ~SystemTimerPeriod();
  SystemTimerPeriod(const SystemTimerPeriod&) = delete;
  SystemTimerPeriod& operator=(const SystemTimerPeriod&) = delete;

  // 0 when the system refused the period (the default one stays).
  unsigned PeriodMs() const { return period_; }

 private:
  unsigned period_ = 0;
};

}  // namespace qm::winsaver
