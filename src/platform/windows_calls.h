// The calls of the Windows layer that change files or could fail midway: a
// table of the system's functions, which the layer calls through. A test
// build of the program (firmname_faulty.exe, with fault_seam_windows.cpp)
// puts functions of its own in their place, so that a fault happens when the
// tool reaches a chosen call; in firmname.exe nothing changes the table.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdlib>

namespace firmname::platform {

struct WindowsCalls {
  decltype(&::CreateFileW) create_file;
  decltype(&::ReadFile) read_file;
  decltype(&::WriteFile) write_file;
  decltype(&::FlushFileBuffers) flush_file_buffers;
  decltype(&::MoveFileExW) move_file;
  decltype(&::SetFileInformationByHandle) set_file_information;  // a rename or a deletion through a handle
  decltype(&::SetFileAttributesW) set_file_attributes;
  decltype(&::SetConsoleCtrlHandler) set_console_ctrl_handler;
  void* (*allocate)(std::size_t size);  // the buffers of loads and copies, released with std::free
};

// The table, made on first use: a seam that changes it before the program
// starts finds it made, whichever file's initialisation comes first.
inline WindowsCalls& windows_calls() {
  static WindowsCalls calls = {
      ::CreateFileW,        ::ReadFile,
      ::WriteFile,          ::FlushFileBuffers,
      ::MoveFileExW,        ::SetFileInformationByHandle,
      ::SetFileAttributesW, ::SetConsoleCtrlHandler,
      std::malloc,
  };
  return calls;
}

}  // namespace firmname::platform
