// Pieces of revision strings, and random tails made of them, shared by the
// tests that run the revision scan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

namespace firmname::testing {

inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string bytes;
  for (const std::string_view part : parts) bytes.append(part);
  return bytes;
}

inline const std::string kZero(1, '\0');

inline std::string spare_block(char fill = 'x') {
  std::string block("\xFF\xFF\0\xFF\xFF\xFF", 6);
  block.append(58, fill);
  return block;
}

// Random tails built from near-misses: pieces of pairs, spare blocks, long
// runs, from a small alphabet so that every test fails and passes often.
inline std::string random_tail(std::mt19937& random, std::size_t max_length) {
  static const std::string alphabet("R0123456789 prgPRG_\0\xFF", 22);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto letters = [&](std::size_t n) {
    std::string text;
    for (std::size_t k = 0; k < n; ++k) text.push_back(alphabet[pick(alphabet.size())]);
    return text;
  };
  const auto random_block = [&] { return cat({spare_block().substr(0, 6), letters(58)}); };
  std::string tail;
  const std::size_t pieces = 1 + pick(12);
  for (std::size_t n = 0; n < pieces; ++n) {
    switch (pick(7)) {
      case 0:
        tail += letters(pick(40));
        break;
      case 1:
        tail += random_block();
        break;
      case 2:
        tail.append(pick(300), 'R');
        break;
      case 3: {
        // Long strings that fill the collection buffer, or nearly.
        std::string first = cat({"R7", letters(9), " prg", letters(170 + pick(70)), "_LL"});
        std::erase(first, '\0');
        tail += cat({first, kZero, first.substr(0, 1 + pick(70)), kZero});
        break;
      }
      default: {
        // A pair, perhaps damaged: a first string with the mark, a second
        // string from its start, a spare block somewhere.
        std::string first = cat({"R", std::string(1, static_cast<char>('0' + pick(10))), letters(pick(12)),
                                 pick(3) ? " prg" : " PrG", letters(pick(3) ? pick(20) : pick(250))});
        std::erase(first, '\0');
        if (pick(2)) first += cat({"_", pick(4) ? letters(pick(4)) : "LL"});
        std::erase(first, '\0');
        std::string second = first.substr(0, 1 + pick(first.size()));
        if (pick(4) == 0) second[pick(second.size())] ^= 0x20;
        std::string pair = cat({first, kZero, second, kZero});
        if (pick(3) == 0) pair.insert(pick(pair.size() + 1), random_block());
        if (pick(4) == 0) pair[pick(pair.size())] = alphabet[pick(alphabet.size())];
        tail += pair;
      }
    }
  }
  return tail.substr(0, std::min(tail.size(), max_length));
}

}  // namespace firmname::testing
