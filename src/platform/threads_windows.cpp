// Threads on Windows: the console's events come on a thread of their own,
// so nothing needs keeping from the threads the run starts.
#include "platform/threads.h"

namespace firmname::platform {

EndingSignalsWait::EndingSignalsWait() : saved_{} {}
EndingSignalsWait::~EndingSignalsWait() = default;

}  // namespace firmname::platform
