// The native entry point on POSIX: the command line is already bytes.
#include "platform/entry.h"

int main(int argc, char** argv) { return firmname_main(argc, argv); }
