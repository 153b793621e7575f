// The Windows build's way to make a fault happen at a controlled point: the
// test build firmname_faulty.exe, beside firmname.exe, reads the rules of
// its seam (src/platform/fault_seam_windows.cpp) from FIRMNAME_FAULTS, as
// the Linux tool's preloaded fault shim does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace firmname::e2e {

// The test build beside the Windows tool of the tool command.
inline fs::path faulty_windows_program() {
  return fs::path(tool_command().back()).parent_path() / "firmname_faulty.exe";
}

inline bool has_windows_fault_seam() {
  return tool_is_windows_build() && fs::is_regular_file(faulty_windows_program());
}

// The tool command with the test build in the tool's place and `faults` as
// its rules; `log` receives the rules that acted.
inline std::vector<std::string> with_windows_faults(const std::string& faults, const fs::path& log) {
  std::vector<std::string> command = {"env", "FIRMNAME_FAULTS=" + faults, "FIRMNAME_FAULT_LOG=" + log.string()};
  command.insert(command.end(), tool_command().begin(), tool_command().end());
  command.back() = faulty_windows_program().string();
  return command;
}

// What the seam's host_append action appends to a file.
inline constexpr std::string_view kHostAppended = "appended by a host program\n";

// What the seam's rules name: the console's control events and Win32 errors.
inline constexpr int kCtrlC = 0;
inline constexpr int kCtrlBreak = 1;
inline constexpr int kConsoleClosed = 2;
inline constexpr int kSystemShuttingDown = 6;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorDiskFull = 112;
inline constexpr int kErrorIoDevice = 1117;

// The exit status of a Windows program ended by a console control event
// (STATUS_CONTROL_C_EXIT), as wine hands it to the host: its low byte.
inline constexpr int kEndedByControlEvent = 0xC000013A & 0xFF;

}  // namespace firmname::e2e
