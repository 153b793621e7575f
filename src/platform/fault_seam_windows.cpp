// A fault at a controlled point of one run of the Windows build, for the
// end-to-end tests: linked into firmname_faulty.exe only, never into
// firmname.exe. Before the program starts it reads its rules from
// FIRMNAME_FAULTS and, when there are any, puts functions of its own in the
// table of the layer's calls (windows_calls.h). The rules are written as
// for the Linux build's fault shim:
//
//   RULE[;RULE...]    RULE = POINT[#N] ACTION [ARGUMENT...]
//
// POINT is the call: create (a file made anew, CREATE_NEW), created (the
// same once it made the file), ask (an entry opened only to ask about it,
// for its attributes alone), read, write, flush, rename (through a handle
// or by name), delete (through a handle), attributes (a file's attributes set) or big_alloc (a
// buffer of 1 MiB or more). The rule acts at the Nth call to it (the first
// without #N; every call with #0). ACTION is
//   rename FROM -> TO  renames FROM to TO (replacing TO), then makes the call;
//                      a TO that is open, which Windows does not replace, is
//                      moved aside first, to FROM.replaced
//   kill EVENT         raises the console control event EVENT (0 Ctrl-C, 1
//                      Ctrl-Break, 2 the console closed, 6 the system shutting
//                      down) as the system raises it: the handlers run on a
//                      thread of their own, the last one set first, and when
//                      none takes the event the process ends as the system's
//                      own handler ends it. The call waits for that.
//   fail ERROR         fails the call with the Win32 error ERROR (an
//                      allocation returns null)
//   rewrite FILE       gives FILE the modification time that a write now
//                      would, then makes the call (the copy's source is open
//                      without sharing for writing: no program of this system
//                      could write to it)
//   truncate FILE      cuts FILE to no bytes, then makes the call
//   host_rename FROM -> TO
//                      renames FROM to TO (replacing TO) as a program of the
//                      host system that wine runs on would, past every share
//                      mode of this one (FROM and TO as the host names them),
//                      then makes the call
//   host_append FILE   appends kHostAppended to FILE so too, then makes the
//                      call
// A rule appends its number and a newline to the file FIRMNAME_FAULT_LOG
// when it first acts, so that a test knows its point was reached.
//
// The tests run the program without a console, where the system raises no
// control event, so the seam raises it itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_calls.h"  // and <windows.h>

namespace firmname::platform {

namespace {

enum class Point { none, create, created, ask, read, write, flush, rename, remove, attributes, big_alloc };
enum class Action { rename, kill, fail, rewrite, truncate, host_rename, host_append };

// What host_append appends; the tests expect the same bytes.
constexpr char kHostAppended[] = "appended by a host program\n";

struct Rule {
  Point point = Point::none;
  long nth = 1;
  Action action = Action::fail;
  unsigned long number = 0;  // an event or an error
  std::wstring from;
  std::wstring to;
  long calls = 0;
  bool logged = false;
};

struct PointName {
  std::wstring_view name;
  Point point;
};
constexpr PointName kPoints[] = {
    {L"create", Point::create},       {L"created", Point::created}, {L"ask", Point::ask},
    {L"read", Point::read},           {L"write", Point::write},     {L"flush", Point::flush},
    {L"rename", Point::rename},       {L"delete", Point::remove},   {L"attributes", Point::attributes},
    {L"big_alloc", Point::big_alloc},
};

// What the seam knows: its rules, the system's own calls, and the console
// control handlers set so far.
struct Seam {
  std::mutex mutex;
  std::vector<Rule> rules;
  std::wstring log;
  WindowsCalls real{};
  std::vector<PHANDLER_ROUTINE> handlers;
};

Seam& seam() {
  static Seam* const state = new Seam;  // never destroyed: the run's last calls may come at exit
  return *state;
}

std::wstring environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
  return text;
}

// The first word of `text`, which is taken off it.
std::wstring_view next_word(std::wstring_view& text) {
  text = trimmed(text);
  const std::size_t end = std::min(text.find(L' '), text.size());
  const std::wstring_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// One rule from `text`; nothing when it cannot be read.
std::optional<Rule> parse_rule(std::wstring_view text) {
  Rule rule;
  std::wstring_view point = next_word(text);
  if (const std::size_t hash = point.find(L'#'); hash != std::wstring_view::npos) {
    rule.nth = std::wcstol(std::wstring(point.substr(hash + 1)).c_str(), nullptr, 10);
    point = point.substr(0, hash);
  }
  for (const PointName& known : kPoints) {
    if (point == known.name) rule.point = known.point;
  }
  const std::wstring_view action = next_word(text);
  const std::wstring_view rest = trimmed(text);
  if (action == L"rename" || action == L"host_rename") {
    const std::size_t arrow = rest.find(L" -> ");
    if (arrow == std::wstring_view::npos) return std::nullopt;
    rule.action = action == L"rename" ? Action::rename : Action::host_rename;
    rule.from = rest.substr(0, arrow);
    rule.to = trimmed(rest.substr(arrow + 4));
  } else if (action == L"rewrite" || action == L"truncate" || action == L"host_append") {
    rule.action = action == L"rewrite"    ? Action::rewrite
                  : action == L"truncate" ? Action::truncate
                                          : Action::host_append;
    rule.from = rest;
  } else if (action == L"kill" || action == L"fail") {
    rule.action = action == L"kill" ? Action::kill : Action::fail;
    rule.number = std::wcstoul(std::wstring(rest).c_str(), nullptr, 10);
  } else {
    return std::nullopt;
  }
  if (rule.point == Point::none) return std::nullopt;
  return rule;
}

void log_rule(std::size_t index) {
  const Seam& state = seam();
  if (state.log.empty()) return;
  const HANDLE log = state.real.create_file(state.log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::string line = std::to_string(index) + "\n";
  DWORD written = 0;
  state.real.write_file(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(log);
}

// Runs the handlers set for the console's control events, the last one set
// first, as the system runs them on a thread of its own; when none takes
// the event, ends the process as the system's own handler does.
DWORD WINAPI raise_control_event(void* event) {
  const auto control = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event));
  std::vector<PHANDLER_ROUTINE> handlers;
  {
    const std::lock_guard lock(seam().mutex);
    handlers = seam().handlers;
  }
  for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
    if ((*handler)(control)) return 0;
  }
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

void raise_and_wait(unsigned long event) {
  const HANDLE thread = ::CreateThread(nullptr, 0, raise_control_event,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0, nullptr);
  if (thread == nullptr) return;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

// Renames `from` to `to`, replacing `to`. The system replaces no file that
// is open, as the tool's file is while it reads or renames it: that one is
// moved aside first, so that its name is gone from its folder as a replaced
// file's would be.
void rename_replacing(const std::wstring& from, const std::wstring& to) {
  const WindowsCalls& real = seam().real;
  if (real.move_file(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  const std::wstring aside = from + L".replaced";
  if (!real.move_file(to.c_str(), aside.c_str(), 0)) return;
  if (!real.move_file(from.c_str(), to.c_str(), 0)) real.move_file(aside.c_str(), to.c_str(), 0);
}

// Stamps `path` with the time of a write made now.
void stamp_as_written(const std::wstring& path) {
  const Seam& state = seam();
  const HANDLE file = state.real.create_file(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // the test sees that the file was moved
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ::SetFileTime(file, nullptr, nullptr, &now);
  ::CloseHandle(file);
}

void truncate_file(const std::wstring& path) {
  const HANDLE file =
      seam().real.create_file(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // the test sees that the file kept its bytes
  ::SetEndOfFile(file);
  ::CloseHandle(file);
}

// A call of the Linux host that wine runs on, made directly (x86-64): what a
// host program does to a file is out of reach of this system's share modes.
long long host_call(long long number, long long first, long long second, long long third) {
  long long result;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second), "d"(third) : "rcx", "r11", "memory");
  return result;
}

constexpr long long kHostWrite = 1;
constexpr long long kHostOpen = 2;
constexpr long long kHostClose = 3;
constexpr long long kHostRename = 82;
constexpr long long kHostWriteOnlyAppending = 01 | 02000;  // O_WRONLY | O_APPEND

std::string host_path(const std::wstring& path) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  return bytes;  // with its terminator
}

long long address_of(const char* text) { return static_cast<long long>(reinterpret_cast<std::uintptr_t>(text)); }

void host_rename(const std::wstring& from, const std::wstring& to) {
  const std::string host_from = host_path(from);
  const std::string host_to = host_path(to);
  host_call(kHostRename, address_of(host_from.c_str()), address_of(host_to.c_str()), 0);
}

void host_append(const std::wstring& path) {
  const std::string host = host_path(path);
  const long long file = host_call(kHostOpen, address_of(host.c_str()), kHostWriteOnlyAppending, 0);
  if (file < 0) return;  // the test sees that the file kept its bytes
  host_call(kHostWrite, file, address_of(kHostAppended), sizeof kHostAppended - 1);
  host_call(kHostClose, file, 0, 0);
}

// Runs the rules of `point` for one call. False when the call is to fail;
// GetLastError tells why then.
bool call_goes_ahead(Point point) {
  Seam& state = seam();
  std::unique_lock lock(state.mutex);
  bool goes_ahead = true;
  DWORD error = ERROR_SUCCESS;
  for (std::size_t index = 0; index < state.rules.size(); ++index) {
    Rule& rule = state.rules[index];
    if (rule.point != point) continue;
    ++rule.calls;
    if (rule.nth != 0 && rule.calls != rule.nth) continue;
    if (!rule.logged) log_rule(index);
    rule.logged = true;
    switch (rule.action) {
      case Action::rename:
        rename_replacing(rule.from, rule.to);
        break;
      case Action::kill: {
        const unsigned long event = rule.number;
        lock.unlock();  // the handlers may make calls of their own
        raise_and_wait(event);
        lock.lock();
        break;
      }
      case Action::fail:
        error = static_cast<DWORD>(rule.number);
        goes_ahead = false;
        break;
      case Action::rewrite:
        stamp_as_written(rule.from);
        break;
      case Action::truncate:
        truncate_file(rule.from);
        break;
      case Action::host_rename:
        host_rename(rule.from, rule.to);
        break;
      case Action::host_append:
        host_append(rule.from);
        break;
    }
  }
  if (!goes_ahead) ::SetLastError(error);
  return goes_ahead;
}

HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file) {
  const bool makes_a_file = disposition == CREATE_NEW;
  if (makes_a_file && !call_goes_ahead(Point::create)) return INVALID_HANDLE_VALUE;
  const bool only_asks = disposition == OPEN_EXISTING && access == FILE_READ_ATTRIBUTES;
  if (only_asks && !call_goes_ahead(Point::ask)) return INVALID_HANDLE_VALUE;
  const HANDLE file = seam().real.create_file(path, access, share, security, disposition, flags, template_file);
  if (makes_a_file && file != INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    call_goes_ahead(Point::created);
    ::SetLastError(error);
  }
  return file;
}

BOOL WINAPI read_file(HANDLE file, LPVOID bytes, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
  if (!call_goes_ahead(Point::read)) return FALSE;
  return seam().real.read_file(file, bytes, size, got, overlapped);
}

BOOL WINAPI write_file(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put, LPOVERLAPPED overlapped) {
  if (!call_goes_ahead(Point::write)) return FALSE;
  return seam().real.write_file(file, bytes, size, put, overlapped);
}

BOOL WINAPI flush_file_buffers(HANDLE file) {
  if (!call_goes_ahead(Point::flush)) return FALSE;
  return seam().real.flush_file_buffers(file);
}

BOOL WINAPI move_file(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!call_goes_ahead(Point::rename)) return FALSE;
  return seam().real.move_file(from, to, flags);
}

BOOL WINAPI set_file_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
  if (kind == FileRenameInfo && !call_goes_ahead(Point::rename)) return FALSE;
  if (kind == FileDispositionInfo && !call_goes_ahead(Point::remove)) return FALSE;
  return seam().real.set_file_information(file, kind, information, size);
}

BOOL WINAPI set_file_attributes(LPCWSTR path, DWORD attributes) {
  if (!call_goes_ahead(Point::attributes)) return FALSE;
  return seam().real.set_file_attributes(path, attributes);
}

BOOL WINAPI set_console_ctrl_handler(PHANDLER_ROUTINE handler, BOOL add) {
  if (!seam().real.set_console_ctrl_handler(handler, add)) return FALSE;
  if (handler != nullptr) {
    const std::lock_guard lock(seam().mutex);
    auto& handlers = seam().handlers;
    if (add) {
      handlers.push_back(handler);
    } else if (const auto found = std::find(handlers.rbegin(), handlers.rend(), handler); found != handlers.rend()) {
      handlers.erase(std::next(found).base());
    }
  }
  return TRUE;
}

void* allocate(std::size_t size) {
  if (size >= (std::size_t{1} << 20) && !call_goes_ahead(Point::big_alloc)) return nullptr;
  return seam().real.allocate(size);
}

// Reads the rules and, when there are any, arms the table.
void arm() {
  const std::wstring faults = environment(L"FIRMNAME_FAULTS");
  Seam& state = seam();
  std::wstring_view rest = faults;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(L';'), rest.size());
    if (auto rule = parse_rule(rest.substr(0, end))) state.rules.push_back(std::move(*rule));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (state.rules.empty()) return;
  state.log = environment(L"FIRMNAME_FAULT_LOG");
  WindowsCalls& calls = windows_calls();
  state.real = calls;
  calls = {create_file,
           read_file,
           write_file,
           flush_file_buffers,
           move_file,
           set_file_information,
           set_file_attributes,
           set_console_ctrl_handler,
           allocate};
}

const struct ArmedAtStart {
  ArmedAtStart() { arm(); }
} armed_at_start;

}  // namespace

}  // namespace firmname::platform
