// Threads the run starts beside the main one.
#pragma once

namespace firmname::platform {

// While one lives, threads started on this thread take none of the signals
// that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT on POSIX): those go to
// the main thread, which alone moves files, so that its handlers see what
// it is doing when they remove a copy it was making. Nothing on Windows,
// where the console's events come on a thread of their own.
class ThreadsWithoutEndingSignals {
 public:
  ThreadsWithoutEndingSignals();
  ~ThreadsWithoutEndingSignals();
  ThreadsWithoutEndingSignals(const ThreadsWithoutEndingSignals&) = delete;
  ThreadsWithoutEndingSignals& operator=(const ThreadsWithoutEndingSignals&) = delete;

 private:
  alignas(16) unsigned char saved_[128];  // the starting thread's own mask, as it was
};

}  // namespace firmname::platform
