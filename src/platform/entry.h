// The program behind the native entry point: main on POSIX, wmain on
// Windows hand it the command line in native text. The driver supplies it.
#pragma once

#include "platform/text.h"

int firmname_main(int argc, firmname::platform::NativeChar** argv);
