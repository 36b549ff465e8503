/*
 * Implements the engine's allocation pair over the Windows process heap, or the C heap elsewhere.
 */
#include "engine/Memory.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace kettle {

#ifdef _WIN32

// The process heap, without clearing.
void* allocateMemory(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes); }

void freeMemory(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

#else

// A zero-byte request asks for one, so that nullptr from malloc can only mean failure.
void* allocateMemory(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void freeMemory(void* block) { std::free(block); }

#endif

}  // namespace kettle
