// Pixel loops that the compiler vectorises much better with AVX2 (RGB triples, for instance) are
// compiled twice: for AVX2 and for the baseline, the loader picking one for the running CPU.
// Only loops whose result does not depend on the instruction set may use it (integer arithmetic,
// or floating point that is exact by construction); AVX2 alone allows no fused multiply-add.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define LUMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMORA_VECTOR_CLONES
#endif
