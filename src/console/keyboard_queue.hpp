#pragma once
#include <cstddef>
#include <deque>

#include "console/keys.hpp"

namespace veldo {

// Keys pressed and not yet read, oldest first. A key pressed while it is full is lost.
class KeyboardQueue {
 public:
  static constexpr std::size_t kCapacity = 15;

  void push(KeyText key) {
    if (keys_.size() < kCapacity) keys_.push_back(std::move(key));
  }
  KeyText pop() {
    if (keys_.empty()) return {};
    KeyText k = std::move(keys_.front());
    keys_.pop_front();
    return k;
  }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }

 private:
  std::deque<KeyText> keys_;
};

}  // namespace veldo
