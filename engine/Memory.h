#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace kettle {

// The one allocation pair through which the engine obtains memory. Blocks are
// not cleared; a failure gives nullptr, never an exception.
void* allocateMemory(std::size_t bytes);
void freeMemory(void* block);

// Builds a T in memory from allocateMemory. The memory is zero-filled first, so
// a unit starts with every field zero unless its constructor says otherwise.
// Returns nullptr when the memory cannot be obtained.
template <class T, class... Args>
T* createObject(Args&&... args) {
    void* memory = allocateMemory(sizeof(T));
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(T));
    return new (memory) T(std::forward<Args>(args)...);
}

// Destroys an object made by createObject (through its own type, or through a
// base with a virtual destructor) and returns its memory. Null is ignored.
template <class T>
void destroyObject(T* object) {
    if (object == nullptr) return;
    // For a polymorphic object the most-derived address is what was allocated.
    void* memory;
    if constexpr (std::is_polymorphic_v<T>) {
        memory = dynamic_cast<void*>(object);
    } else {
        memory = object;
    }
    object->~T();
    freeMemory(memory);
}

}  // namespace kettle
