// Ownership of far-heap blocks.
#pragma once

#include <memory>

#include "platform/pc.h"

namespace pc {

struct FarDeleter {
  void operator()(void* p) const { farFree(p); }
};
// A far-heap block, released when its owner goes. Null when the allocation
// failed.
template <typename T>
using FarPtr = std::unique_ptr<T, FarDeleter>;

template <typename T>
FarPtr<T> farAllocate(std::uint32_t bytes) {
  return FarPtr<T>(static_cast<T*>(farMalloc(bytes)));
}

}   // namespace pc
