#include "platform/read_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/files.h"

namespace firmname::platform {

namespace {
std::atomic<std::uint64_t> g_kept_bytes{0};
}  // namespace

struct ReadBuffer {
  std::uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::atomic<bool> in_use{false};
  ~ReadBuffer() {
    std::free(bytes);
    g_kept_bytes.fetch_sub(capacity);
  }
};

namespace {
thread_local ReadBuffer t_read_buffer;
}  // namespace

std::uint8_t* take_read_buffer(std::size_t size, void* (*allocate)(std::size_t)) {
  ReadBuffer& buffer = t_read_buffer;
  if (buffer.in_use.load(std::memory_order_acquire)) return nullptr;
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
  buffer.in_use.store(true, std::memory_order_relaxed);
  return buffer.bytes;
}

ReadBuffer* this_threads_read_buffer() { return &t_read_buffer; }

void give_back_read_buffer(ReadBuffer* buffer) { buffer->in_use.store(false, std::memory_order_release); }

std::uint64_t read_buffer_bytes() { return g_kept_bytes.load(); }

}  // namespace firmname::platform
