// The buffer each thread reads small files into, kept for its next file, for
// the loads of each platform's files. No OS code: the platform's own
// allocation comes as a function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace firmname::platform {

struct ReadBuffer;

// The thread's buffer, with room for `size` bytes (at most
// kLargestFileRead and one more, which shows a file that grew), grown
// through `allocate` (memory released with std::free); nullptr when the
// thread's buffer is in use (a second file loaded before the first is let
// go gets memory of its own) or cannot grow.
std::uint8_t* take_read_buffer(std::size_t size, void* (*allocate)(std::size_t));

// The calling thread's buffer, which the bytes take_read_buffer gave it
// are part of: given back through it, so that bytes let go on another
// thread still free the buffer they came from.
ReadBuffer* this_threads_read_buffer();

// Gives a thread's buffer back for that thread's next file.
void give_back_read_buffer(ReadBuffer* buffer);

}  // namespace firmname::platform
