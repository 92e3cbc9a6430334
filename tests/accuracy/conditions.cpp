// The table of conditions: one line per condition. Options are those of lumora-synth (corpus.hpp);
// whatever a condition leaves unset is drawn per sheet as for every other condition.
#include "conditions.hpp"

namespace lumora::accuracy {

using synth::CorpusOptions;
using synth::Encoding;

const std::vector<Condition>& conditions() {
    static const std::vector<Condition> table = {
        {"upright", [](CorpusOptions&) {}},
        {"drop-out print", [](CorpusOptions& o) { o.print = synth::PrintStyle::DropOut; }},
        {"100 dpi", [](CorpusOptions& o) { o.dpi = 100; }},
        {"400 dpi colour", [](CorpusOptions& o) { o.dpi = 400; o.encoding = Encoding::JpegRgb; }},
        // Geometric: how the sheet is printed and fed.
        {"turned 90°", [](CorpusOptions& o) { o.quarter_turns = 1; }},
        {"upside down (180°)", [](CorpusOptions& o) { o.quarter_turns = 2; }},
        {"turned 270°", [](CorpusOptions& o) { o.quarter_turns = 3; }},
        // A feeder's guides keep a skewed sheet near its place: the offsets of sheets fed far off it
        // (up to 150 units, drawn for sheets lying flat against the guide) stay out of this row.
        {"skew up to 10°", [](CorpusOptions& o) { o.skew = 10; o.max_shift = 25; }},
        {"printed at 90 %", [](CorpusOptions& o) { o.print_scale = 0.9; }},
        {"printed at 95 %", [](CorpusOptions& o) { o.print_scale = 0.95; }},
        {"feed stretch 3 %", [](CorpusOptions& o) { o.stretch = 1.03; }},
        {"black backing, sheet turned up to 2°", [](CorpusOptions& o) { o.black_backing = true; o.skew = 2; }},
        {"corner mark cut off", [](CorpusOptions& o) { o.missing_mark = "top_left"; }},
        {"corner mark under a thumb", [](CorpusOptions& o) { o.covered_mark = "bottom_right"; }},
        // Photometric: the paper, the print and what the scanner makes of them.
        {"JPEG quality 20", [](CorpusOptions& o) { o.encoding = Encoding::JpegGrey; o.quality = 20; }},
        // Black-and-white scans: the scanner thresholds its grey picture and stores one bit per pixel.
        {"1-bit Flate", [](CorpusOptions& o) { o.encoding = Encoding::Flate1Bit; }},
        {"1-bit raw", [](CorpusOptions& o) { o.encoding = Encoding::Raw1Bit; }},
        {"1-bit CCITT G3", [](CorpusOptions& o) { o.encoding = Encoding::CcittG3; }},
        {"1-bit CCITT G3 2-D", [](CorpusOptions& o) { o.encoding = Encoding::CcittG3TwoD; }},
        {"1-bit CCITT G3 BlackIs1", [](CorpusOptions& o) { o.encoding = Encoding::CcittG3BlackIs1; }},
        {"1-bit CCITT G4", [](CorpusOptions& o) { o.encoding = Encoding::CcittG4; }},
        {"1-bit CCITT G4 BlackIs1", [](CorpusOptions& o) { o.encoding = Encoding::CcittG4BlackIs1; }},
        {"1-bit JBIG2", [](CorpusOptions& o) { o.encoding = Encoding::Jbig2; }},
        {"tinted paper", [](CorpusOptions& o) { o.paper = "tinted"; }},
        {"show-through of the back's marks", [](CorpusOptions& o) { o.show_through = 0.15; }},
        {"punched holes in the margin", [](CorpusOptions& o) { o.holes = 2; }},
        {"a fold's shadow", [](CorpusOptions& o) { o.fold = true; }},
        // How candidates mark.
        // A light mark beside a competing bubble (a partly erased one, a stray line) goes to review
        // unless it is darker than any erasure: the goal leaves room for that.
        {"light marks (grey 180-216)", [](CorpusOptions& o) { o.mark = "pale"; o.erasures = 0; }, 0.95},
        {"erased bubble next to a darker mark", [](CorpusOptions& o) { o.erasures = 8; }, 0.95},
        {"ticks in bubbles", [](CorpusOptions& o) { o.mark_shape = "tick"; }, 0.9},
        {"crosses in bubbles", [](CorpusOptions& o) { o.mark_shape = "cross"; }, 0.9},
        {"a scribble through a grid", [](CorpusOptions& o) { o.scribbles = 1; }, 0.9},
        // Last in the table so that every other row reads the sheets it always read (a row's seed and
        // encodings follow its place). A sheet skewed up to 10° and fed 130 units off its place leaves
        // part of the form, often two corner marks, outside the scanned page: what was not scanned cannot
        // be read, so flagging is the right outcome and only silent misreads are held (no goal).
        {"skewed and fed far off: corner marks off the page",
         [](CorpusOptions& o) { o.skew = 10; o.shift_x = 130; o.shift_y = 130; }, 0},
    };
    return table;
}

}  // namespace lumora::accuracy
