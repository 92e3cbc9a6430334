// A small deterministic random source (splitmix64): the same seed gives the same sheets on every
// machine and standard library, which std::*_distribution does not promise.
#pragma once

#include <cmath>
#include <cstdint>

namespace lumora::synth {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int integer(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }  // inclusive
    bool chance(double p) { return unit() < p; }
    // Approximately normal (sum of four uniforms), mean 0, deviation 1.
    double normal() { return (unit() + unit() + unit() + unit() - 2.0) * std::sqrt(3.0); }

private:
    std::uint64_t state_;
};

}  // namespace lumora::synth
