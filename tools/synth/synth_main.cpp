// lumora-synth: writes a folder of synthesized answer sheets with known marks for tests,
// benchmarks and demo data.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "corpus.hpp"

namespace {

// Adjacent literals join into one string, which --help prints as it stands. The defaults in
// parentheses are only text: main never sets them, so they have to be kept in step with
// CorpusOptions. The same goes for the ranges, which are enforced by the option table in main and
// not from here.
const char* kHelp =
    "usage: lumora-synth --out DIR [--seed N] [--count N] [--dpi D] [--encoding E] [options]\n"
    "\n"
    "Writes synthesized OMR answer sheets into DIR:\n"
    "  template.json     the sheet's template (4 fiducials; digit grids roll 10 columns,\n"
    "                    booklet 8 columns, paper 6 columns)\n"
    "  blank.png         the blank sheet at design resolution (200 dpi; template units = its pixels)\n"
    "  sheet-0001.pdf …  one scanned sheet per PDF, the page image embedded as encoding E\n"
    "  expected.json     [{\"file\", \"values\": {field id: digits, '_' for a column left empty},\n"
    "                    \"conditions\": {...}, \"ambiguous_columns\": {field id: [column, ...]}}]\n"
    "                    (ambiguous: left empty or marked twice; such a field must come back flagged)\n"
    "Output is the same for the same options and seed.\n"
    "\n"
    "options:\n"
    "  --out DIR          folder to write (created when missing)        (required)\n"
    "  --seed N           random seed                                    (1)\n"
    "  --count N          number of sheets                               (1)\n"
    "  --encoding E       jpeg-grey, jpeg-rgb, jpeg-cmyk, flate-grey, flate-rgb, flate-cmyk, raw\n"
    "                                                                    (jpeg-grey)\n"
    "                     or a black-and-white (1-bit) scan, thresholded at grey 128:\n"
    "                     flate-1bit, raw-1bit, ccitt-g3, ccitt-g3-2d, ccitt-g4,\n"
    "                     ccitt-g3-black-is-1, ccitt-g4-black-is-1 (BlackIs1 with\n"
    "                     Decode [1 0]), jbig2 (one MMR generic region)\n"
    "  --vary             draw each sheet's conditions from the seed: 150-300 dpi, rotation up\n"
    "                     to 3 degrees, shifts up to 150 units, blur, noise, lighting, JPEG\n"
    "                     quality 60-95, heavy/normal/faint marks, stray marks, erasures\n"
    "  --vary-marking     draw how each sheet is marked as well: pen, soft and hard pencil\n"
    "                     (grey 40-125), light marks, partly erased marks, stray marks, and\n"
    "                     about one column in 20 left empty or marked twice\n"
    "  --print STYLE      black, or drop-out (bubbles and labels in light cyan)  (black)\n"
    "  --dpi D            scan resolution                                (200)\n"
    "  --rotation DEG     rotation about the page centre                 (0)\n"
    "  --shift-x U, --shift-y U   feed offset in template units          (0)\n"
    "  --blur SIGMA       Gaussian blur, scan pixels                     (0.5)\n"
    "  --noise SIGMA      sensor noise, grey levels                      (2)\n"
    "  --lighting L       uneven lighting, 0 to about 0.3                (0)\n"
    "  --quality Q        JPEG quality                                   (90)\n"
    "  --mark KIND        heavy, normal, faint, pen, soft-pencil, hard-pencil, light or pale\n"
    "                     (grey 180-216)                                 (normal)\n"
    "  --mark-shape S     disc, or tick or cross drawn over the bubble   (disc)\n"
    "  --scribbles N      pen zigzags through the bubble grids per sheet (0)\n"
    "  --paper TINT       yellow, pink, green or blue paper, or tinted (one drawn per sheet)\n"
    "  --show-through S   the back's marks seen through the paper, 0 to 0.3  (0)\n"
    "  --holes N          punched holes in the left margin               (0)\n"
    "  --fold             the shadow of a fold across the page\n"
    "  --neatness N       0 ragged to 1 clean marks                      (0.9)\n"
    "  --stray N          stray strokes and dots per sheet               (0)\n"
    "  --erasures N       half-erased marks per sheet                    (0)\n"
    "  --turn DEG         sheet fed turned 90, 180 or 270 degrees clockwise  (0)\n"
    "  --skew DEG         rotation drawn per sheet within +-DEG degrees (overrides --rotation)\n"
    "  --print-scale S    form printed at S of its size about the centre, 0.5-1 (1)\n"
    "  --stretch F        feed stretch along the height, 1-1.2           (1)\n"
    "  --black-backing    a quarter inch of black scanner backing around the sheet\n"
    "  --missing-mark ID  that fiducial cut off the sheet\n"
    "  --covered-mark ID  that fiducial half under a thumb\n"
    "  --unmarked         leave every bubble empty (expected values are empty)\n"
    "  --help             show this text\n"
    "Fixed options override the conditions drawn by --vary.\n";

// Returns the exit code as well as printing, so main can report and leave in one statement. Code 2
// stands for a bad command line, apart from the 1 used when writing the corpus fails.
int usage_error(const std::string& message) {
    std::cerr << "lumora-synth: " << message << "\n(see lumora-synth --help)\n";
    return 2;
}

bool parse_number(const std::string& text, double& out) {
    char* end = nullptr;
    // strtod stops at the first character it can't use, so the text counts as a number only if it
    // was read to its end: \"12.5\" and \"1e3\" pass, \"12abc\" doesn't. Empty text needs its own
    // test, because there the end is reached at once. The output is written even on failure, so
    // callers must look at the result before using it.
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumora::synth;
    CorpusOptions options;
    std::string out;
    // Options that take a value, each with a function that checks the text and stores it,
    // returning false to refuse it. The functions hold references to out and options, so both must
    // outlive the map. Some store before they check, which relies on main leaving at the first
    // refusal without using the options. Whole-number settings drop the fraction, so --count 2.9
    // gives 2. A repeated option overwrites the earlier value.
    std::map<std::string, std::function<bool(const std::string&)>> valued = {
        {"--out", [&](const std::string& v) { out = v; return !v.empty(); }},
        {"--seed", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0) return false; options.seed = std::uint64_t(n); return true; }},
        {"--count", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 100000) return false; options.count = int(n); return true; }},
        {"--encoding", [&](const std::string& v) { options.encoding = parse_encoding(v); return options.encoding.has_value(); }},
        {"--dpi", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 50 || n > 600) return false; options.dpi = n; return true; }},
        {"--rotation", [&](const std::string& v) { double n; if (!parse_number(v, n)) return false; options.rotation = n; return true; }},
        {"--shift-x", [&](const std::string& v) { double n; if (!parse_number(v, n)) return false; options.shift_x = n; return true; }},
        {"--shift-y", [&](const std::string& v) { double n; if (!parse_number(v, n)) return false; options.shift_y = n; return true; }},
        {"--blur", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0) return false; options.blur = n; return true; }},
        {"--noise", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0) return false; options.noise = n; return true; }},
        {"--lighting", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 1) return false; options.lighting = n; return true; }},
        {"--quality", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 1 || n > 100) return false; options.quality = int(n); return true; }},
        {"--mark", [&](const std::string& v) { options.mark = v; return is_mark_name(v); }},
        {"--print", [&](const std::string& v) {
             // The match is exact and case-sensitive, so \"Black\" is refused. Once past this
             // test, anything other than \"black\" can only be \"drop-out\", which the next line
             // relies on.
             if (v != "black" && v != "drop-out") return false;
             options.print = v == "black" ? PrintStyle::Black : PrintStyle::DropOut;
             return true;
         }},
        {"--turn", [&](const std::string& v) {
             // Comparing with the four allowed texts first means std::stoi only ever sees a plain
             // number; on other text it could throw, and nothing here catches that. It also limits
             // the result to 0 to 3 quarter turns, 270 giving 3.
             if (v != "0" && v != "90" && v != "180" && v != "270") return false;
             options.quarter_turns = std::stoi(v) / 90;
             return true;
         }},
        {"--skew", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 45) return false; options.skew = n; return true; }},
        {"--print-scale", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0.5 || n > 1) return false; options.print_scale = n; return true; }},
        {"--stretch", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 1 || n > 1.2) return false; options.stretch = n; return true; }},
        {"--missing-mark", [&](const std::string& v) { options.missing_mark = v; return !v.empty(); }},
        {"--covered-mark", [&](const std::string& v) { options.covered_mark = v; return !v.empty(); }},
        {"--mark-shape", [&](const std::string& v) { options.mark_shape = v; return parse_mark_shape(v).has_value(); }},
        {"--scribbles", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 50) return false; options.scribbles = int(n); return true; }},
        {"--paper", [&](const std::string& v) { options.paper = v; return v == "tinted" || is_paper_tint(v); }},
        {"--show-through", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 0.5) return false; options.show_through = n; return true; }},
        {"--holes", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 4) return false; options.holes = int(n); return true; }},
        {"--neatness", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0 || n > 1) return false; options.neatness = n; return true; }},
        {"--stray", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0) return false; options.stray = int(n); return true; }},
        {"--erasures", [&](const std::string& v) { double n; if (!parse_number(v, n) || n < 0) return false; options.erasures = int(n); return true; }},
    };
    // Arguments are handled from left to right, starting after the program name, and the first
    // problem ends the run. So --help wins over a missing --out, but not over an unknown option
    // placed before it. Nothing is written until the whole line has been read.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        // This and the switches below take no value and go straight on to the next argument, so in
        // \"--vary 1\" the 1 is reported as an unknown option. They only record a choice, which is
        // why their place among the other options doesn't matter.
        if (arg == "--vary") {
            options.vary = true;
            continue;
        }
        if (arg == "--black-backing") {
            options.black_backing = true;
            continue;
        }
        if (arg == "--unmarked") {
            options.unmarked = true;
            continue;
        }
        if (arg == "--fold") {
            options.fold = true;
            continue;
        }
        if (arg == "--vary-marking") {
            options.vary_marking = true;
            continue;
        }
        auto it = valued.find(arg);
        // The whole argument has to equal a key, so \"--dpi=300\" is unknown while \"--dpi 300\"
        // works.
        if (it == valued.end()) return usage_error("unknown option " + arg);
        // This must come before the value is read: the entry after the last argument is a null
        // pointer, and a std::string can't be built from it.
        if (i + 1 >= argc) return usage_error(arg + " needs a value");
        // The index moves on to the value inside the call, so the message that follows names the
        // value and the loop then skips it: \"--dpi 20\" is below the minimum of 50 and gives
        // \"bad value for --dpi: 20\". The value is taken whatever it looks like, which lets
        // \"--rotation -2\" work but also makes \"--out --help\" name a folder.
        if (!it->second(argv[++i])) return usage_error("bad value for " + arg + ": " + argv[i]);
    }
    // Can only be checked after the loop, since --out may stand anywhere. Its function already
    // refuses an empty value, so an empty string here means the option wasn't given.
    if (out.empty()) return usage_error("--out DIR is required");
    // All settings are handed over together once they are complete. The status tests false on
    // failure, and its error text then goes to stderr with exit code 1; on success main prints
    // nothing.
    if (auto status = write_corpus(out, options); !status) {
        std::cerr << "lumora-synth: " << status.error() << '\n';
        return 1;
    }
    return 0;
}
