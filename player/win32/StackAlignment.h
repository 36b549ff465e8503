#pragma once

// Functions that Windows calls (thread entry, window procedure, program
// entry) may get a stack aligned to 4 bytes only on 32-bit x86, while the
// compiler's SSE code expects 16. These realign it on entry.
#if defined(__i386__) && defined(__GNUC__)
#define KETTLE_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KETTLE_ALIGN_STACK
#endif
