/*
 * Finds the nearest and second-nearest candidates to a descriptor by Hamming distance. The
 * constructor copies the candidates' bits into an interleaved array; a query scans that array with
 * AVX-512 where available and otherwise searches the original list. Because both are read at query
 * time, the list must not change after construction.
 */
#include "omr/blank/descriptor_blocks.hpp"

#include "omr/image/cpu_features.hpp"

namespace lumora::omr {
namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kWords = 4;

#ifdef LUMORA_X86_PATHS
// Eight distances at a time. A block whose distances are all at or above the current second best
// cannot change the answer (the scalar rule ignores each of them), so only blocks with a closer
// lane go through the scalar rule, lane by lane in candidate order.
__attribute__((target("avx512f,avx512vpopcntdq"))) NearestTwo nearest_in_blocks(const Descriptor& d,
                                                                               const std::uint64_t* words,
                                                                               std::size_t count) {
    NearestTwo out;
    const __m512i q0 = _mm512_set1_epi64(static_cast<long long>(d.bits[0]));
    const __m512i q1 = _mm512_set1_epi64(static_cast<long long>(d.bits[1]));
    const __m512i q2 = _mm512_set1_epi64(static_cast<long long>(d.bits[2]));
    const __m512i q3 = _mm512_set1_epi64(static_cast<long long>(d.bits[3]));
    const std::size_t blocks = (count + kLanes - 1) / kLanes;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint64_t* w = words + b * kWords * kLanes;
        const __m512i d0 = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(w), q0));
        const __m512i d1 = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(w + 8), q1));
        const __m512i d2 = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(w + 16), q2));
        const __m512i d3 = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(w + 24), q3));
        const __m512i distance = _mm512_add_epi64(_mm512_add_epi64(d0, d1), _mm512_add_epi64(d2, d3));
        // The limit starts at 1 << 30, above the largest possible distance of 256, so every real
        // lane of the first block passes.
        unsigned closer = _mm512_cmplt_epi64_mask(distance, _mm512_set1_epi64(out.second));
        const std::size_t in_block = count - b * kLanes;
        // Padding lanes hold zeros, so their distance is just the number of set bits in d and
        // could pass for a close match. With 10 candidates, the second block has in_block 2 and
        // keeps only bits 0 and 1.
        if (in_block < kLanes) closer &= (1u << in_block) - 1;
        if (closer == 0) continue;
        alignas(64) std::int64_t lane[kLanes];
        _mm512_store_si512(lane, distance);
        for (std::size_t j = 0; j < kLanes; ++j) {
            // The mask used the limit from before this block, so consider tests each lane again
            // against the updated values.
            if (closer >> j & 1) out.consider(int(lane[j]), b * kLanes + j);
        }
    }
    return out;
}
#endif

}  // namespace

DescriptorBlocks::DescriptorBlocks(const std::vector<Descriptor>& candidates) : candidates_(candidates) {
    const std::size_t blocks = (candidates.size() + kLanes - 1) / kLanes;
    words_.assign(blocks * kWords * kLanes, 0);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::size_t b = i / kLanes, j = i % kLanes;
        // Candidate 10 has b = 1 and j = 2, so its word 2 goes to (4 + 2) * 8 + 2 = 50.
        for (std::size_t k = 0; k < kWords; ++k) words_[(b * kWords + k) * kLanes + j] = candidates[i].bits[k];
    }
}

NearestTwo DescriptorBlocks::nearest_two(const Descriptor& d) const {
#ifdef LUMORA_X86_PATHS
    if (cpu::has_avx512_popcount()) return nearest_in_blocks(d, words_.data(), candidates_.size());
#endif
    // Without the qualifier the name would find this member function, not the free one.
    return omr::nearest_two(d, candidates_);
}

}  // namespace lumora::omr
