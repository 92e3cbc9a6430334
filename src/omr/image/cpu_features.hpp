// What the running processor offers beyond the build's baseline, for the loops that have a path
// written for it. Each answer is worked out once. LUMORA_X86_PATHS is set where such paths are
// compiled at all (GCC or Clang on x86-64); elsewhere only the plain loops exist.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define LUMORA_X86_PATHS 1
#include <immintrin.h>

#include <cstdint>

namespace lumora::omr::cpu {

// 512-bit vectors of floats and 32/64-bit integers.
inline bool has_avx512f() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
// ... with byte and word operations and 64-bit masks.
inline bool has_avx512_bytes() {
    static const bool has = has_avx512f() && __builtin_cpu_supports("avx512bw");
    return has;
}
// ... with conversions between 64-bit integers and doubles.
inline bool has_avx512_dq() {
    static const bool has = has_avx512f() && __builtin_cpu_supports("avx512dq");
    return has;
}
// ... with byte permutes across a whole vector.
inline bool has_avx512_byte_permutes() {
    static const bool has = has_avx512_bytes() && __builtin_cpu_supports("avx512vbmi");
    return has;
}
// ... with byte permutes and dot products of bytes into 32-bit lanes.
inline bool has_avx512_byte_dots() {
    static const bool has = has_avx512_byte_permutes() && __builtin_cpu_supports("avx512vnni");
    return has;
}
// ... with bit counts of 64-bit lanes.
inline bool has_avx512_popcount() {
    static const bool has = has_avx512f() && __builtin_cpu_supports("avx512vpopcntdq");
    return has;
}
// The byte lanes a block of a row holds when `count` pixels of the row are left: the first `count`
// lanes, or all 64. The last, shorter block of a row is loaded and compared under this mask.
inline __mmask64 first_lanes(std::uint32_t count) {
    return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
}
// The scalar bit-count instruction.
inline bool has_popcnt() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}

}  // namespace lumora::omr::cpu
#endif
