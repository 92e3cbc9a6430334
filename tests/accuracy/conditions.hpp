// The conditions of the per-condition accuracy suite: each one a set of synthesizer options laid over
// the varied sheets every condition starts from (pen and pencil marks, stray marks, erasures, columns
// left empty or marked twice, 150 to 300 dpi, rotation up to 3°, feed offsets, every encoding).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "corpus.hpp"

namespace lumora::accuracy {

struct Condition {
    std::string name;                                   // the row of the table
    std::function<void(synth::CorpusOptions&)> apply;   // what the condition changes
    // Share of clean fields (every column marked once) that must be read and not flagged. Marks
    // that are not filled discs (ticks, crosses, scribbles) only need to be mostly accepted.
    double goal = 0.99;
};

const std::vector<Condition>& conditions();

}  // namespace lumora::accuracy
