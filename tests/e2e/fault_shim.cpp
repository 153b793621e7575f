// A fault at a controlled point of one run of the tool, for the end-to-end
// tests (Linux). Preloaded into the tool (LD_PRELOAD), it reads its rules
// from FIRMNAME_FAULTS:
//
//   RULE[;RULE...]    RULE = POINT[#N] ACTION [ARGUMENT...]
//
// POINT is the call: fstatat, renameat2, fsync, pwrite, fchmod, mmap, madvise,
// read, open (any open), tmpfile (an open with O_TMPFILE), create (an open with
// O_CREAT | O_EXCL),
// created (the same open once it made the file), malloc (any) or big_malloc
// (a malloc of 1 MiB or more). The rule acts at the Nth call to it (the first
// without #N; every call with #0; the Nth and every later one with #N+).
// ACTION is
//   rename FROM -> TO  renames FROM to TO (replacing TO), then makes the call
//   kill SIGNAL        sends the process SIGNAL, and once a thread has taken it
//                      or it waits for one that may (all of them block it),
//                      makes the call
//   fail ERRNO         fails the call with ERRNO (malloc returns null)
//   rewrite FILE       writes the first byte of FILE again as it is (a write
//                      that changes only the file's times), then makes the call
//   truncate FILE      cuts FILE to no bytes, then makes the call
//   append FILE        writes one byte more at the end of FILE, then makes
//                      the call
//   note NAME          at an open of a path that ends in NAME (the other
//                      opens are not counted): makes the call
// A rule appends its number and a newline to the file FIRMNAME_FAULT_LOG
// when it first acts, so that a test knows its point was reached; a note
// does so each time.
//
// The shim allocates nothing and calls nothing it intercepts.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

enum class Point {
  kNone,
  kFstatat,
  kRenameat2,
  kFsync,
  kPwrite,
  kFchmod,
  kMmap,
  kMadvise,
  kRead,
  kOpen,
  kTmpfile,
  kCreate,
  kCreated,
  kMalloc,
  kBigMalloc,
};
enum class Action { kRename, kKill, kFail, kRewrite, kTruncate, kAppend, kNote };

struct Rule {
  Point point = Point::kNone;
  long nth = 1;
  bool and_every_later_call = false;  // #N+
  Action action = Action::kFail;
  long number = 0;  // signal or errno
  char from[512] = {};
  char to[512] = {};
  long calls = 0;
  bool logged = false;
};

constexpr int kMostRules = 8;
Rule rules[kMostRules];
int rule_count = 0;

struct PointName {
  const char* name;
  Point point;
};
constexpr PointName kPoints[] = {
    {"fstatat", Point::kFstatat},
    {"renameat2", Point::kRenameat2},
    {"fsync", Point::kFsync},
    {"pwrite", Point::kPwrite},
    {"fchmod", Point::kFchmod},
    {"madvise", Point::kMadvise},
    {"mmap", Point::kMmap},
    {"read", Point::kRead},
    {"open", Point::kOpen},
    {"tmpfile", Point::kTmpfile},
    {"create", Point::kCreate},
    {"created", Point::kCreated},
    {"malloc", Point::kMalloc},
    {"big_malloc", Point::kBigMalloc},
};

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Parses one rule from `text` (which it may change).
void parse_rule(char* text) {
  if (rule_count == kMostRules) return;
  Rule& rule = rules[rule_count];
  char point[32] = {};
  char action[16] = {};
  int used = 0;
  if (std::sscanf(text, " %31[a-z_0-9]%n#%ld%n", point, &used, &rule.nth, &used) < 1) return;
  rule.and_every_later_call = text[used] == '+';
  const char* rest = std::strpbrk(text, " ");
  if (rest == nullptr || std::sscanf(rest, " %15s", action) != 1) return;
  rest = std::strstr(rest, action) + std::strlen(action);
  for (const PointName& known : kPoints) {
    if (std::strcmp(point, known.name) == 0) rule.point = known.point;
  }
  if (std::strcmp(action, "rename") == 0) {
    rule.action = Action::kRename;
    const char* arrow = std::strstr(rest, " -> ");
    if (arrow == nullptr) return;
    rest += std::strspn(rest, " ");
    std::snprintf(rule.from, sizeof rule.from, "%.*s", static_cast<int>(arrow - rest), rest);
    std::snprintf(rule.to, sizeof rule.to, "%s", arrow + 4);
  } else if (std::strcmp(action, "rewrite") == 0 || std::strcmp(action, "truncate") == 0 ||
             std::strcmp(action, "append") == 0 || std::strcmp(action, "note") == 0) {
    rule.action = action[0] == 'r'   ? Action::kRewrite
                  : action[0] == 't' ? Action::kTruncate
                  : action[0] == 'a' ? Action::kAppend
                                     : Action::kNote;
    if (std::sscanf(rest, " %511[^\n]", rule.from) != 1) return;
  } else if (std::strcmp(action, "kill") == 0 || std::strcmp(action, "fail") == 0) {
    rule.action = action[0] == 'k' ? Action::kKill : Action::kFail;
    if (std::sscanf(rest, " %ld", &rule.number) != 1) return;
  } else {
    return;
  }
  if (rule.point != Point::kNone) ++rule_count;
}

__attribute__((constructor)) void read_rules() {
  const char* faults = std::getenv("FIRMNAME_FAULTS");
  if (faults == nullptr) return;
  static char copy[4096];
  std::snprintf(copy, sizeof copy, "%s", faults);
  char* saved = nullptr;
  for (char* text = ::strtok_r(copy, ";", &saved); text != nullptr; text = ::strtok_r(nullptr, ";", &saved)) {
    parse_rule(text);
  }
}

void rewrite_first_byte(const char* path) {
  static const auto open_file = real<int (*)(const char*, int, ...)>("open");
  static const auto write_at = real<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
  const int fd = open_file(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  char byte;
  if (::pread(fd, &byte, 1, 0) == 1 && write_at(fd, &byte, 1, 0) != 1) {
    // Nothing to do: the test sees that the file was not moved.
  }
  ::close(fd);
}

void append_a_byte(const char* path) {
  static const auto open_file = real<int (*)(const char*, int, ...)>("open");
  const int fd = open_file(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, "+", 1) != 1) {
    // Nothing to do: the test sees that the file kept its size.
  }
  ::close(fd);
}

void log_rule(int index) {
  const char* log = std::getenv("FIRMNAME_FAULT_LOG");
  if (log == nullptr) return;
  // The system call itself: this may run inside a malloc, where looking up
  // the real open could allocate.
  const int fd =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd < 0) return;
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%d\n", index);
  if (::write(fd, line, static_cast<std::size_t>(length)) < 0) {
    // Nothing to do: the test sees that the rule did not act.
  }
  ::close(fd);
}

// Whether a thread of the process but the calling one lets `signal_number`
// in, as /proc/self/task/TID/status tells its blocked signals ("SigBlk:" in
// hex).
bool another_thread_takes(int signal_number) {
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return false;
  bool takes = false;
  char entries[4096];
  for (long got; !takes && (got = ::syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;) {
    for (long at = 0; !takes && at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const long tid = std::strtol(entry->d_name, nullptr, 10);
      if (tid <= 0 || tid == ::syscall(SYS_gettid)) continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
      const int status = ::open(path, O_RDONLY | O_CLOEXEC);
      if (status < 0) continue;
      char text[4096];
      const ssize_t length = ::syscall(SYS_read, status, text, sizeof text - 1);  // not through the rules of read
      ::close(status);
      if (length <= 0) continue;
      text[length] = 0;
      const char* blocked = std::strstr(text, "SigBlk:");
      if (blocked == nullptr) continue;
      const unsigned long long mask = std::strtoull(blocked + 7, nullptr, 16);
      takes = (mask >> (signal_number - 1) & 1) == 0;
    }
  }
  ::close(tasks);
  return takes;
}

// Sends the process `signal_number`. Should another thread let it in, that
// thread takes it and ends the run, and this waits for that; otherwise it
// waits for the calling thread, which may block it for now, and the call
// goes on.
void send_and_wait(int signal_number) {
  const bool elsewhere = another_thread_takes(signal_number);
  ::kill(::getpid(), signal_number);
  while (elsewhere) ::pause();
}

bool ends_with(const char* text, const char* end) {
  const std::size_t length = std::strlen(text);
  const std::size_t end_length = std::strlen(end);
  return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

// Runs the rules of `point` for one call (one that opens `path`, if any).
// False when the call is to fail; errno is set then.
bool call_goes_ahead(Point point, const char* path = nullptr) {
  bool goes_ahead = true;
  for (int index = 0; index < rule_count; ++index) {
    Rule& rule = rules[index];
    if (rule.point != point) continue;
    if (rule.action == Action::kNote && (path == nullptr || !ends_with(path, rule.from))) continue;
    // Counted atomically: malloc is called on every thread.
    const long call = __atomic_add_fetch(&rule.calls, 1, __ATOMIC_RELAXED);
    if (rule.nth != 0 && (rule.and_every_later_call ? call < rule.nth : call != rule.nth)) continue;
    if (!__atomic_exchange_n(&rule.logged, true, __ATOMIC_RELAXED) || rule.action == Action::kNote) log_rule(index);
    switch (rule.action) {
      case Action::kRename:
        ::rename(rule.from, rule.to);
        break;
      case Action::kKill:
        send_and_wait(static_cast<int>(rule.number));
        break;
      case Action::kFail:
        errno = static_cast<int>(rule.number);
        goes_ahead = false;
        break;
      case Action::kRewrite:
        rewrite_first_byte(rule.from);
        break;
      case Action::kNote:
        break;
      case Action::kTruncate:
        if (::truncate(rule.from, 0) != 0) {
          // Nothing to do: the test sees that the file kept its bytes.
        }
        break;
      case Action::kAppend:
        append_a_byte(rule.from);
        break;
    }
  }
  return goes_ahead;
}

// The rules of an open's points; false when the open is to fail.
bool open_goes_ahead(const char* path, int flags) {
  if (!call_goes_ahead(Point::kOpen, path)) return false;
  if ((flags & O_TMPFILE) == O_TMPFILE) return call_goes_ahead(Point::kTmpfile);
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return call_goes_ahead(Point::kCreate);
  return true;
}

mode_t mode_of(int flags, va_list arguments) {
  const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
  return (flags & O_CREAT) != 0 || tmpfile ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

void after_open(int fd, int flags) {
  if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) call_goes_ahead(Point::kCreated);
}

int open_with_rules(const char* name, const char* path, int flags, va_list arguments) {
  const mode_t mode = mode_of(flags, arguments);
  if (!open_goes_ahead(path, flags)) return -1;
  const int fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  after_open(fd, flags);
  return fd;
}

int openat_with_rules(const char* name, int folder, const char* path, int flags, va_list arguments) {
  const mode_t mode = mode_of(flags, arguments);
  if (!open_goes_ahead(path, flags)) return -1;
  const int fd = real<int (*)(int, const char*, int, ...)>(name)(folder, path, flags, mode);
  after_open(fd, flags);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_with_rules("open", path, flags, arguments);
  va_end(arguments);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = open_with_rules("open64", path, flags, arguments);
  va_end(arguments);
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = openat_with_rules("openat", folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = openat_with_rules("openat64", folder, path, flags, arguments);
  va_end(arguments);
  return fd;
}

int fstatat(int folder, const char* path, struct stat* status, int flags) {
  if (!call_goes_ahead(Point::kFstatat)) return -1;
  return real<int (*)(int, const char*, struct stat*, int)>("fstatat")(folder, path, status, flags);
}

int fstatat64(int folder, const char* path, struct stat64* status, int flags) {
  if (!call_goes_ahead(Point::kFstatat)) return -1;
  return real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(folder, path, status, flags);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  if (!call_goes_ahead(Point::kRenameat2)) return -1;
  return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_folder, from, to_folder, to,
                                                                                  flags);
}

int fsync(int fd) {
  if (!call_goes_ahead(Point::kFsync)) return -1;
  return real<int (*)(int)>("fsync")(fd);
}

ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  if (!call_goes_ahead(Point::kPwrite)) return -1;
  return real<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite")(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, std::size_t size, off_t offset) {
  if (!call_goes_ahead(Point::kPwrite)) return -1;
  return real<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite64")(fd, bytes, size, offset);
}

int fchmod(int fd, mode_t mode) {
  if (!call_goes_ahead(Point::kFchmod)) return -1;
  return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

void* mmap(void* address, std::size_t size, int protection, int flags, int fd, off_t offset) {
  if (!call_goes_ahead(Point::kMmap)) return MAP_FAILED;
  return real<void* (*)(void*, std::size_t, int, int, int, off_t)>("mmap")(address, size, protection, flags, fd,
                                                                           offset);
}

int madvise(void* address, std::size_t size, int advice) {
  if (!call_goes_ahead(Point::kMadvise)) return -1;
  return real<int (*)(void*, std::size_t, int)>("madvise")(address, size, advice);
}

ssize_t read(int fd, void* bytes, std::size_t size) {
  if (!call_goes_ahead(Point::kRead)) return -1;
  return real<ssize_t (*)(int, void*, std::size_t)>("read")(fd, bytes, size);
}

void* malloc(std::size_t size) {
  if (!call_goes_ahead(Point::kMalloc)) return nullptr;
  if (size >= (1u << 20) && !call_goes_ahead(Point::kBigMalloc)) return nullptr;
  return __libc_malloc(size);
}

}  // extern "C"
