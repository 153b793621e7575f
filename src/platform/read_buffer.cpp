#include "platform/read_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/files.h"

namespace firmname::platform {

namespace {

std::atomic<std::uint64_t> g_kept_bytes{0};

struct ReadBuffer {
  std::uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  bool in_use = false;
  ~ReadBuffer() {
    std::free(bytes);
    g_kept_bytes.fetch_sub(capacity);
  }
};
thread_local ReadBuffer t_read_buffer;

}  // namespace

std::uint8_t* take_read_buffer(std::size_t size, void* (*allocate)(std::size_t)) {
  ReadBuffer& buffer = t_read_buffer;
  if (buffer.in_use) return nullptr;
  if (buffer.capacity < size) {
    // Doubled, so that a thread whose files grow in size allocates a few
    // times only.
    const std::size_t capacity = std::max(size, std::min(2 * buffer.capacity, kLargestFileRead + 1));
    auto* const grown = static_cast<std::uint8_t*>(allocate(capacity));
    if (grown == nullptr) return nullptr;
    std::free(buffer.bytes);
    g_kept_bytes.fetch_add(capacity - buffer.capacity);
    buffer.bytes = grown;
    buffer.capacity = capacity;
  }
  buffer.in_use = true;
  return buffer.bytes;
}

void give_back_read_buffer() { t_read_buffer.in_use = false; }

std::uint64_t read_buffer_bytes() { return g_kept_bytes.load(); }

}  // namespace firmname::platform
