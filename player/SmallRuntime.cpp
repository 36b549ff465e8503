// The few parts of the C++ runtime the exportable Windows player uses, for
// its build for size, which has no exceptions. The library's own operator new
// throws on failure, and linking it statically brings the whole exception
// machinery along: its unwinder, its terminate handler's demangler and a
// printf, near 120 KB. Here a failed allocation ends the program, as an
// uncaught exception would. (On Linux the library is loaded at run time, so
// it costs the program nothing.)
#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr) std::abort();
    return memory;
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

// Called only if a pure virtual function were called during construction or
// destruction, which the player never does.
extern "C" void __cxa_pure_virtual() { std::abort(); }
