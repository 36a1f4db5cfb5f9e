// The bound on indirect objects loading inside one another, shared by the document loader
// and the quick reader. Loading an object may load others (a stream's indirect /Length, a
// compressed object's container and the container's /Length); a hostile file can chain
// such references without end and would exhaust the stack.
#pragma once

// Real files nest a few levels; a longer chain is hostile.
inline constexpr int kMaxLoadNesting = 32;

// Counts one load in progress for as long as it lives, on every path out of the load.
class TNestingGuard {
 public:
  explicit TNestingGuard(int& depth) : depth_(depth) { ++depth_; }
  ~TNestingGuard() { --depth_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
  // More than kMaxLoadNesting loads are in progress, this one included.
  bool TooDeep() const { return depth_ > kMaxLoadNesting; }

 private:
  int& depth_;
};
