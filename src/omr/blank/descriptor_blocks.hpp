// The descriptors of a scan laid out for matching many descriptors against them: in blocks of
// eight, the same 64-bit word of the eight side by side, so that one vector instruction handles a
// word of eight candidates. Where the processor counts bits in vectors, eight distances cost about
// what one does otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "omr/blank/brief.hpp"

namespace lumora::omr {

class DescriptorBlocks {
public:
    // Keeps a reference to `candidates`, which must outlive this object.
    explicit DescriptorBlocks(const std::vector<Descriptor>& candidates);

    // Exactly nearest_two(d, candidates).
    NearestTwo nearest_two(const Descriptor& d) const;

private:
    const std::vector<Descriptor>& candidates_;
    // Block b, word k, lane j at index (b * 4 + k) * 8 + j; lanes past the last candidate hold zero.
    std::vector<std::uint64_t> words_;
};

}  // namespace lumora::omr
