// Two open files compared side by side, a block at a time, for the
// same_bytes of each platform's files. No OS code: the platform's own read
// comes as a function.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace firmname::platform {

// Whether `read(first, block)` and `read(second, block)` give the same bytes
// to their ends, `read` filling as much of the block as the file has left
// (nothing on a read error). Two blocks of memory, whatever the sizes.
template <typename Handle, typename Read>
bool same_blocks(Handle first, Handle second, Read read) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> first_block(kBlock), second_block(kBlock);
  for (;;) {
    const std::optional<std::size_t> first_got = read(first, std::span<std::uint8_t>(first_block));
    const std::optional<std::size_t> second_got = read(second, std::span<std::uint8_t>(second_block));
    // A file that another program changes meanwhile may end early: only
    // bytes both gave alike count.
    if (!first_got || !second_got || *first_got != *second_got) return false;
    if (*first_got == 0) return true;
    if (std::memcmp(first_block.data(), second_block.data(), *first_got) != 0) return false;
  }
}

}  // namespace firmname::platform
