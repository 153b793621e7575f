// Standard output and standard error.
#pragma once

#include <string>
#include <string_view>

namespace firmname::platform {

enum class OutputStream { standard_output, standard_error };

// Writes UTF-8 text whole. To a Windows console it goes through the wide
// console call, so every name shows as it is; elsewhere the bytes go as
// they are. False when it could not be written.
bool write_output(OutputStream stream, std::string_view text);

// Why the last write_output on this thread that failed did, in the system's
// words (UTF-8).
std::string last_output_error();

}  // namespace firmname::platform
