// firmname FILE: renames FILE after its content. Prints nothing and exits 0
// whatever becomes of the file; further arguments are ignored.
#include "driver/process_path.h"
#include "platform/entry.h"

int firmname_main(int argc, firmname::platform::NativeChar** argv) {
  if (argc >= 2 && argv[1] != nullptr && argv[1][0] != 0) firmname::process_path(argv[1]);
  return 0;
}
