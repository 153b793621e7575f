// The forward searches the block scans spend most of their time in on
// typical content: past blocks of 64 bytes where the two bytes that start
// any closer look never meet. They run in the widest vectors the processor
// has (AVX2 where it has them, found out once at run time; else the block
// masks), since on most content they are all the scan does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace firmname::block_scan {

// The first of the positions `from`, `from` + 64, ... before `end` whose
// 64 bytes hold a `first` followed by a `second` (the byte after the block
// counts as the last one's follower), or the first of them at or past `end`
// if none does. Reads the bytes from `from` up to the last block examined
// and the byte after it.
std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                 std::uint8_t second);

// The same where `first` is followed by an ASCII digit.
std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first);

// Each way the searches can run, for the tests: the block masks, and AVX2
// when `has_wide_vectors()`.
bool has_wide_vectors();
std::size_t next_block_with_pair_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first, std::uint8_t second);
std::size_t next_block_with_digit_after_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                               std::uint8_t first);
std::size_t next_block_with_pair_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                      std::uint8_t second);
std::size_t next_block_with_digit_after_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                             std::uint8_t first);

}  // namespace firmname::block_scan
