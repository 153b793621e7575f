// A list that one thread appends to while others read what is in it: an
// element, once in, stays where it is, so a reader needs no lock, only to
// learn of it after it was put in (the ordered work's count of items
// listed does that).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>

namespace firmname {

template <typename T>
class SteadyList {
 public:
  // On one thread at a time, which no reader may overtake.
  void push_back(T&& value) {
    const auto [segment, at] = locate(size_);
    if (at == 0) segments_[segment] = std::make_unique<T[]>(kFirst << segment);
    segments_[segment][at] = std::move(value);
    ++size_;
  }
  std::size_t size() const { return size_; }  // for the appending thread
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t i) {
    const auto [segment, at] = locate(i);
    return segments_[segment][at];
  }
  const T& operator[](std::size_t i) const {
    const auto [segment, at] = locate(i);
    return segments_[segment][at];
  }

 private:
  // Segment s holds kFirst << s elements, from kFirst * (2^s - 1) on: the
  // list's size at most doubles what it holds, and never moves it.
  static constexpr std::size_t kFirst = 16;
  static std::pair<std::size_t, std::size_t> locate(std::size_t i) {
    const std::size_t segment = static_cast<std::size_t>(std::bit_width(i / kFirst + 1)) - 1;
    return {segment, i - kFirst * ((std::size_t{1} << segment) - 1)};
  }

  std::array<std::unique_ptr<T[]>, 48> segments_;
  std::size_t size_ = 0;
};

}  // namespace firmname
