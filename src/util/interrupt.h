#pragma once
// Ctrl-C that stops what is under way rather than ending the run. While an
// `InterruptCatcher` lives, SIGINT only marks that it came, cuts short the
// blocking call it arrives in (a read fails with EINTR, a poll returns) and
// makes `fd()` readable, so that a wait that begins just after it still hears
// of it; the handler in place before is put back when it ends. One lives at a
// time, made and ended on the main thread.

namespace tarn {

class InterruptCatcher {
 public:
  InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
  ~InterruptCatcher();

  // Whether SIGINT came since it was last taken.
  bool came() const;
  // The same, and forgets it.
  bool take();
  // Readable from the moment SIGINT comes until it is taken; -1 when no
  // descriptor was left for it (then only `came` tells).
  int fd() const;
};

}  // namespace tarn
