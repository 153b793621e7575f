// The kit's vector type in plain C++: a block is its 64 bytes, its lanes
// the mask itself. The reference the other sets are tested against, and
// the set a processor without SSE2 would take; the build is for x86-64,
// where every processor has SSE2, so there it runs where a test or fuzz
// target chooses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/simd/mask.h"

namespace firmname::simd {

struct Scalar {
  struct Block {
    std::array<std::uint8_t, kBlockSize> bytes;
  };
  // A yes or no per byte of a block.
  struct Lanes {
    Mask bits;
    [[gnu::always_inline]] friend Lanes operator&(Lanes a, Lanes b) { return {a.bits & b.bits}; }
    [[gnu::always_inline]] friend Lanes operator|(Lanes a, Lanes b) { return {a.bits | b.bits}; }
  };

  // The 64 bytes from `bytes`.
  [[gnu::always_inline]] static Block load(const std::uint8_t* bytes) {
    Block block;
    std::memcpy(block.bytes.data(), bytes, kBlockSize);
    return block;
  }

  [[gnu::always_inline]] static Lanes equal(const Block& block, std::uint8_t value) {
    return where(block, [=](std::uint8_t byte) { return byte == value; });
  }

  // Bytes from `low` to `high`, both included; low <= high.
  [[gnu::always_inline]] static Lanes in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
    FIRMNAME_CHECK(low <= high);
    return where(block, [=](std::uint8_t byte) { return byte >= low && byte <= high; });
  }

  // ASCII digits.
  [[gnu::always_inline]] static Lanes digits(const Block& block) { return in_range(block, '0', '9'); }

  // The letter in either case; `lower_letter` is an ASCII lower-case letter.
  [[gnu::always_inline]] static Lanes equal_letter(const Block& block, std::uint8_t lower_letter) {
    return where(block, [=](std::uint8_t byte) { return (byte | 0x20) == lower_letter; });
  }

  // Bytes that are the same in `a` and `b` once ASCII letters are folded to
  // one case.
  [[gnu::always_inline]] static Lanes equal_ignoring_case(const Block& a, const Block& b) {
    Mask bits = 0;
    for (std::size_t j = 0; j < kBlockSize; ++j) {
      bits |= static_cast<Mask>(fold_case(a.bytes[j]) == fold_case(b.bytes[j]) ? 1 : 0) << j;
    }
    return {bits};
  }

  [[gnu::always_inline]] static bool any(Lanes lanes) { return lanes.bits != 0; }
  [[gnu::always_inline]] static Mask mask_of(Lanes lanes) { return lanes.bits; }

  // For a short compare at one position: bit j (j < 16) tells whether byte
  // j of `a` and `b` match.
  [[gnu::always_inline]] static std::uint32_t equal_16(const std::uint8_t* a, const std::uint8_t* b) {
    return equal_n<16>(a, b);
  }

  // The same for bytes 0 to 31.
  [[gnu::always_inline]] static std::uint32_t equal_32(const std::uint8_t* a, const std::uint8_t* b) {
    return equal_n<32>(a, b);
  }

 private:
  template <typename Test>
  [[gnu::always_inline]] static Lanes where(const Block& block, Test test) {
    Mask bits = 0;
    for (std::size_t j = 0; j < kBlockSize; ++j) bits |= static_cast<Mask>(test(block.bytes[j]) ? 1 : 0) << j;
    return {bits};
  }

  template <std::size_t count>
  [[gnu::always_inline]] static std::uint32_t equal_n(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t same = 0;
    for (std::size_t j = 0; j < count; ++j) same |= static_cast<std::uint32_t>(a[j] == b[j] ? 1 : 0) << j;
    return same;
  }

  [[gnu::always_inline]] static constexpr std::uint8_t fold_case(std::uint8_t byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + 0x20) : byte;
  }
};

}  // namespace firmname::simd
