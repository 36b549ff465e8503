#include "engine/Memory.h"

#include <cstdlib>

namespace kettle {

void* allocateMemory(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void freeMemory(void* block) { std::free(block); }

}  // namespace kettle
