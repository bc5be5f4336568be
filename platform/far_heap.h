// The far heap of a real-mode program: a budget of bytes that DOS left the
// program, handed out in blocks of at most 65,535 bytes. A request the
// budget cannot meet gets a null block.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace pc {

class FarHeap {
 public:
  static constexpr std::uint32_t kMaxBlock = 65535;
  // Every block costs a paragraph-rounded size plus a paragraph of header,
  // as the DOS allocator counts it.
  static constexpr std::uint32_t cost(std::uint32_t size) { return ((size + 15) & ~15u) + 16; }

  explicit FarHeap(std::uint32_t budget) : free_(budget) {}
  ~FarHeap();
  FarHeap(const FarHeap&) = delete;
  FarHeap& operator=(const FarHeap&) = delete;

  void* allocate(std::uint32_t size);
  void release(void* block);
  std::uint32_t freeBytes() const { return free_; }
  void setFreeBytes(std::uint32_t bytes) { free_ = bytes; }
  std::size_t liveBlocks() const { return blocks_.size(); }

 private:
  std::uint32_t free_;
  std::unordered_map<void*, std::uint32_t> blocks_;
};

}   // namespace pc
