// What the browser build adds to the engine's C interface (kettle.h, built
// from lib/KettleApi.cpp): memory for the bytes JavaScript hands in.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {

// Memory for bytes handed in from JavaScript; null when there is none.
uint8_t* kettle_alloc(std::size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes)); }

void kettle_free(uint8_t* block) { std::free(block); }

}  // extern "C"
