// Places on POSIX: the executable by /proc, the XDG configuration folders
// and /etc, and an INI reader of our own.
#include "platform/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/posix_files.h"
#include "platform/profile_reader.h"

namespace firmname::platform {

NativeString executable_folder() {
  std::string path;
  // Where the system has no /proc, the folder is not known.
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  path.assign(buffer, static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

std::vector<NativeString> configuration_file_places(std::string_view program, std::string_view file_name) {
  std::vector<NativeString> places;
  const std::string in_program_folder = std::string(program) + '/' + std::string(file_name);
  if (const NativeString beside = executable_folder(); !beside.empty()) {
    places.push_back(beside + std::string(file_name));
  }
  // The XDG rule: an unset, empty or relative XDG_CONFIG_HOME stands for ~/.config.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config_home != nullptr && config_home[0] == '/') {
    places.push_back(std::string(config_home) + '/' + in_program_folder);
  } else if (home != nullptr && home[0] != 0) {
    places.push_back(std::string(home) + "/.config/" + in_program_folder);
  }
  places.push_back("/etc/" + in_program_folder);
  return places;
}

bool is_regular_file(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A table is read in parts of this size: a large one costs a part and its
// longest line, whatever its size.
constexpr std::size_t kProfilePartSize = std::size_t{1} << 20;

ProfileSection read_profile_section(const NativeString& file, std::string_view section, std::size_t longest_key,
                                    std::size_t value_field) {
  ProfileSectionReading reading = start_profile_section(section, longest_key, value_field);
  const bool read = read_file_in_parts(file, kProfilePartSize, [&](std::span<const std::uint8_t> part) {
    feed_profile_section(reading, part);
    return !reading.section_ended;
  });
  if (!read) return {};
  ProfileSection read_section = finish_profile_section(reading);
  read_section.file = file;
  read_section.section = section;
  return read_section;
}

bool can_read_regular_file(const NativeString& path) {
  const FileDescriptor file(open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  return file.valid() && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode);
}

bool written_by_this_user_alone(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
}

std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out) {
  if (out.empty()) return 0;
  return find_profile_value(read_profile_section(file, section, key.size(), out.size()), key, out);
}

}  // namespace firmname::platform
