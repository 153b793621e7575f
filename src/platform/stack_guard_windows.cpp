// The stack protector's guard and its failure on Windows, in place of
// libssp's: that one seeds the guard through CryptGenRandom, which would make
// firmname.exe import ADVAPI32.dll beside the system's KERNEL32.dll and
// msvcrt.dll. Here the seed comes from msvcrt's rand_s. Being defined here,
// in a library linked before libssp, these are the ones every protected
// function uses, and libssp's object is never linked in.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <cstdint>

extern "C" {

// The name and type GCC's protected functions read.
std::uintptr_t __stack_chk_guard = 0x2f8a5e17c94b3d60u;

// Called, on a smashed stack, with nothing left to trust: end the process at
// once with the code Windows gives an overrun.
[[noreturn]] void __stack_chk_fail() {
  ::TerminateProcess(::GetCurrentProcess(), 0xC0000409u);
  __builtin_trap();
}

}  // extern "C"

namespace {

// Before any other constructor, and unprotected itself: it changes the guard
// that a protected frame of its own would check on return.
__attribute__((constructor(101), no_stack_protector)) void seed_stack_guard() {
  std::uintptr_t guard = 0;
  for (int part = 0; part < 2; ++part) {
    unsigned random = 0;
    if (rand_s(&random) != 0) {
      return;  // keep the fixed guard
    }
    guard = (guard << 32) | random;
  }
  __stack_chk_guard = guard;
}

}  // namespace
