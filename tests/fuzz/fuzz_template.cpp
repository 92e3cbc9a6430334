// Template parsing and everything a template steers: a template that passes the command layer's
// checks is aligned and decoded against a synthesized sheet. Any template must come back within the
// run's time and memory limits (scripts/fuzz.sh: 2 s, 1 GiB).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/args.hpp"
#include "host/json_input.hpp"
#include "omr/align/align.hpp"
#include "omr/read/decode.hpp"
#include "render.hpp"
#include "sheet_layout.hpp"

namespace {

const lumora::omr::Image& sheet() {
    // The demo sheet at half the design resolution: small enough for many runs a second.
    static const lumora::omr::Image page =
        lumora::synth::render_sheet(lumora::synth::sheet_template(), nullptr, 0.5);
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    auto json = host::parse_json_input(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) return 0;
    auto args = host::take_args("scan_align", {{"template", host::ArgType::Template}},
                                nlohmann::json{{"template", std::move(*json)}});
    if (!args) return 0;
    const omr::Template& tmpl = args->tmpl("template");
    auto aligned = omr::align_page(sheet(), tmpl);
    if (!aligned) return 0;
    omr::ScanSession session;
    session.grey = sheet();
    const omr::Alignment alignment{aligned->transform, aligned->confidence};
    (void)omr::decode_sheet(session, alignment, tmpl, nullptr, omr::BlankStatus::None);
    return 0;
}
