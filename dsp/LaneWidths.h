#pragma once

// KETTLE_VECTOR_TYPES is 1 where the lane sets are built from the
// compiler's vector types (GCC and Clang, unless the build asks for plain
// arrays): the four-lane set is then SSE2 on x86, and loops that work on
// doubles in lanes can use the same kind of types.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KETTLE_SCALAR_LANES)
#define KETTLE_VECTOR_TYPES 1
#else
#define KETTLE_VECTOR_TYPES 0
#endif

// KETTLE_WIDE_LANES is 1 where the eight-lane set of dsp/WideLanes.h can be
// built: GCC on 64-bit x86 outside Windows (whose 32-bit and 64-bit ABIs do
// not keep the stack aligned for 32-byte vectors), unless the build asks for
// plain arrays instead of vector types or for no second set (the exportable
// player, built for size). Whether the processor running the program has AVX2
// is a question for run time.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32) && \
    !defined(KETTLE_SCALAR_LANES) && !defined(KETTLE_SMALL_CODE)
#define KETTLE_WIDE_LANES 1
#else
#define KETTLE_WIDE_LANES 0
#endif

// Opens the namespace of a lane set named by a macro (the KETTLE_LANE_SET
// of the files written against the lane names) as dsp/Lanes.h and
// dsp/WideLanes.h declare it: lanes4 is an inline namespace, lanes8 is not.
#define KETTLE_OPEN_LANE_SET_lanes4 inline namespace lanes4
#define KETTLE_OPEN_LANE_SET_lanes8 namespace lanes8
#define KETTLE_OPEN_LANE_SET_NAMED(set) KETTLE_OPEN_LANE_SET_##set
#define KETTLE_OPEN_LANE_SET(set) KETTLE_OPEN_LANE_SET_NAMED(set)

// KETTLE_SMALL_CODE is defined by the build for size (the exportable
// player): the lane loops are then built once each instead of once for every
// combination of the work they share a pass with. Each lane does the same
// operations in the same order either way, so the bytes are the same; only
// the overlap of independent chains, and so the speed, is less.

// For the small functions of the lane loops (a unit's sample, a transpose):
// they must be inlined into the loops for the state they carry to stay in
// registers, wherever the compiler's size limits would stop short. The
// build for size leaves the choice to the compiler.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KETTLE_SMALL_CODE)
#define KETTLE_ALWAYS_INLINE __attribute__((always_inline))
#else
#define KETTLE_ALWAYS_INLINE
#endif
