#pragma once
// Putting the terminal back when a signal ends the run. While an
// `EndingSignalGuard` lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT first call
// its `undo`, then end the run as the signal would have; a signal ignored when
// the first guard was made (as under nohup) stays ignored. Guards nest: a
// signal undoes the innermost first, then those around it. Guards are made
// and ended on one thread, the innermost first.

namespace tarn {

class EndingSignalGuard {
 public:
  // `undo(data)` runs inside a signal handler: it may make only
  // async-signal-safe calls (write, tcsetattr).
  using Undo = void (*)(const void* data);

  EndingSignalGuard(Undo undo, const void* data);
  EndingSignalGuard(const EndingSignalGuard&) = delete;
  EndingSignalGuard& operator=(const EndingSignalGuard&) = delete;
  // Without a signal, nothing is undone: the owner puts things back itself.
  ~EndingSignalGuard();

 private:
  int depth_;
};

}  // namespace tarn
