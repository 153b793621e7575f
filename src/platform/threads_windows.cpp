// Threads on Windows: the console's events come on a thread of their own,
// so nothing needs keeping from the threads the run starts.
#include "platform/threads.h"

namespace firmname::platform {

ThreadsWithoutEndingSignals::ThreadsWithoutEndingSignals() : saved_{} {}
ThreadsWithoutEndingSignals::~ThreadsWithoutEndingSignals() = default;

}  // namespace firmname::platform
