#include "platform/far_heap.h"

#include <cerrno>
#include <cstdlib>

namespace pc {

FarHeap::~FarHeap() {
  for (auto& [block, size] : blocks_) std::free(block);
}

void* FarHeap::allocate(std::uint32_t size) {
  if (size > kMaxBlock || cost(size) > free_) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  free_ -= cost(size);
  blocks_.emplace(block, size);
  return block;
}

void FarHeap::release(void* block) {
  if (block == nullptr) return;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;   // not ours: a stray free is ignored
  free_ += cost(it->second);
  std::free(block);
  blocks_.erase(it);
}

}   // namespace pc
