// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT on POSIX),
// kept waiting where a step must not be cut in two.
#pragma once

namespace firmname::platform {

// While one lives, those signals wait on the thread that made it: they are
// taken once it goes, or by another thread that lets them in. Threads
// started meanwhile inherit it for good: the workers and helpers are
// started so, and the ending signals go to the main thread, which alone
// moves files, so that its handlers see what it is doing when they remove
// a copy it was making. The main thread makes one, too, around a step that
// must be whole: a copy named and its source removed, a move and its line
// in the log. Nothing on Windows, where the console's events come on a
// thread of their own.
class EndingSignalsWait {
 public:
  EndingSignalsWait();
  ~EndingSignalsWait();
  EndingSignalsWait(const EndingSignalsWait&) = delete;
  EndingSignalsWait& operator=(const EndingSignalsWait&) = delete;

 private:
  alignas(16) unsigned char saved_[128];  // the thread's own mask, as it was
};

}  // namespace firmname::platform
