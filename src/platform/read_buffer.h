// The buffer each thread reads small files into, kept for its next file, for
// the loads of each platform's files. No OS code: the platform's own
// allocation comes as a function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace firmname::platform {

// The thread's buffer, with room for `size` bytes (at most
// kLargestFileRead and one more, which shows a file that grew), grown
// through `allocate` (memory released with std::free); nullptr when the
// thread's buffer is in use (a second file loaded before the first is let
// go gets memory of its own) or cannot grow.
std::uint8_t* take_read_buffer(std::size_t size, void* (*allocate)(std::size_t));

// Gives the thread's buffer back for its next file.
void give_back_read_buffer();

}  // namespace firmname::platform
