// The revision scan written out step by step, as described, for comparison
// with the fast scan on generated input; and the pieces of revision strings
// and random tails made of them that the comparisons run on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/content.h"
#include "sources/revision.h"

namespace firmname::test {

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
    switch (pick(10)) {
      case 7: {
        // Many candidates before the same 0 bytes, each with the mark: a
        // unit repeated, then a second string that repeats it too and
        // perhaps misses late.
        std::string unit = cat({"R", std::string(1, static_cast<char>('0' + pick(3))), letters(pick(9))});
        std::erase(unit, '\0');
        while (unit.size() < 11) unit += 'a';
        unit += " prg";
        std::string strings;
        for (std::size_t k = 1 + pick(20); k > 0; --k) strings += unit;
        std::string second;
        for (std::size_t k = 1 + pick(8); k > 0; --k) second += unit;
        second.resize(1 + pick(second.size()));
        if (pick(2)) second.back() = 'X';
        tail += cat({strings, kZero, second, kZero});
        break;
      }
      case 8: {
        // Candidates whose strings run through spare blocks, chained so
        // that a jump lands on another block, and the mark's bytes about.
        const std::string head = pick(2) ? "R1" : "R1R1R1";
        for (std::size_t k = 1 + pick(10); k > 0; --k) {
          tail += cat({head, spare_block(pick(2) ? 'x' : ' ')});
          if (pick(3) == 0) tail += letters(pick(20));
        }
        if (pick(2)) tail += cat({" prg ABC_YY", kZero, "R1", kZero});
        break;
      }
      case 9:
        // Rows of candidates with a spare block each, then rows that hold
        // the mark where a jump lands.
        for (std::size_t k = 1 + pick(4); k > 0; --k) {
          for (int j = 0; j < 8; ++j) tail += cat({"R1", spare_block().substr(0, 6)});
          for (int j = 0; j < 8; ++j) tail += pick(8) ? "XXX prgX" : cat({"XXX", kZero, "R1XX"});
        }
        break;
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

inline void write_model(std::span<char, kModelFieldSize> model, std::string_view name) {
  std::fill(model.begin(), model.end(), '\0');
  std::copy(name.begin(), name.end(), model.begin());
}

// A model table without entries, as when no models.ini is found.
inline void empty_lookup(std::string_view, std::span<char, kModelFieldSize> model) { write_model(model, ""); }

// The scan as described, step by step, for comparison on generated input.
struct Reference {
  RevisionOutcome outcome = RevisionOutcome::not_found;
  std::string name;
};

inline Reference reference_scan(Content content, ModelLookup lookup) {
  static const std::string spare("\xFF\xFF\0\xFF\xFF\xFF", 6);
  const auto fold = [](std::uint8_t b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; };
  if (content.size() <= kRevisionScanStart) return {};
  for (std::size_t p = kRevisionScanStart; p < content.size(); ++p) {
    if (content[p] != 'R') continue;
    std::uint8_t buffer[256];
    std::size_t off = 0;
    std::size_t j = 0;
    bool complete[2] = {false, false};
    std::size_t second_start = 0;
    for (int s = 0; s < 2; ++s) {
      if (s == 1) second_start = j;
      while (off < 512 && j < 256) {
        if (p + off + 6 <= content.size() && std::memcmp(&content[p + off], spare.data(), 6) == 0) {
          off += 64;
          continue;
        }
        if (p + off >= content.size()) break;
        const std::uint8_t byte = content[p + off];
        buffer[j++] = byte;
        if (byte == 0) {
          complete[s] = true;
          break;
        }
        off += 1;
      }
      off += 1;
    }
    if (!complete[0] || !complete[1]) continue;
    if (p + 1 >= content.size() || content[p + 1] < '0' || content[p + 1] > '9') continue;
    bool mark = j >= 15;
    for (std::size_t k = 0; mark && k < 4; ++k) mark = fold(buffer[11 + k]) == static_cast<std::uint8_t>(" prg"[k]);
    if (!mark) continue;
    const std::string first(reinterpret_cast<const char*>(buffer));
    const std::string second(reinterpret_cast<const char*>(buffer + second_start));
    if (second.empty() || second[0] != 'R' || second.size() > first.size()) continue;
    bool prefix = true;
    for (std::size_t k = 0; prefix && k < second.size(); ++k) {
      prefix = fold(static_cast<std::uint8_t>(first[k])) == fold(static_cast<std::uint8_t>(second[k]));
    }
    if (!prefix) continue;
    const std::size_t underscore = first.rfind('_');
    const std::string region = underscore == std::string::npos ? "" : first.substr(underscore + 1);
    std::array<char, kModelFieldSize> model{};
    if (underscore != std::string::npos && region.size() <= 2) lookup(region, model);
    std::string model_name(model.data());
    if (model_name.empty()) model_name = cat({"UNK_", region}).substr(0, 31);
    const std::string name = cat({model_name, "_", second, "_", reinterpret_cast<const char*>(buffer + 12)});
    if (name.size() > 259) return {RevisionOutcome::does_not_fit, ""};
    return {RevisionOutcome::found, name};
  }
  return {};
}

}  // namespace firmname::test
