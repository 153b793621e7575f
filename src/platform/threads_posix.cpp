// Threads on POSIX: a new thread takes the signal mask of the one that
// starts it.
#include "platform/threads.h"

#include <signal.h>

#include <cstring>
#include <initializer_list>

namespace firmname::platform {

EndingSignalsWait::EndingSignalsWait() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal_number);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
  std::memcpy(saved_, &previous, sizeof previous);
}

EndingSignalsWait::~EndingSignalsWait() {
  sigset_t previous;
  std::memcpy(&previous, saved_, sizeof previous);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace firmname::platform
