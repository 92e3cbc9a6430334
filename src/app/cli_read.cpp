// `lumora read PDF --template FILE [--blank FILE]`: extracts, aligns and decodes one sheet through
// the same commands the UI calls, and prints the DecodeResult.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/cli.hpp"
#include "host/dispatcher.hpp"
#include "host/json_input.hpp"

namespace lumora::cli {
namespace {

constexpr const char* kUsage = "usage: lumora read PDF --template FILE [--blank FILE]";

// Returns exit code 2 for bad arguments and for a template file that cannot be opened or parsed; a
// command that fails later gives 1 instead.
int usage(const std::string& message) {
    std::cerr << message << '\n' << kUsage << '\n';
    return 2;
}

}  // namespace

// Checks the arguments and parses the template before any command runs, then stops at the first
// command that fails.
int read(const Arguments& args) {
    std::string pdf, template_path;
    std::optional<std::string> blank;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option in last place has no value to take, so it fails this test and the "--" branch
        // below refuses it. A repeated option keeps its last value.
        if ((a == "--template" || a == "--blank") && i + 1 < args.size()) {
            (a == "--template" ? template_path : blank.emplace()) = args[++i];
        } else if (a.rfind("--", 0) == 0 || !pdf.empty()) {
            return usage("unexpected argument: " + a);
        } else {
            pdf = a;
        }
    }
    if (pdf.empty() || template_path.empty()) return usage("a PDF and --template FILE are required");

    std::ifstream in(template_path, std::ios::binary);
    if (!in) return usage("cannot read template file " + template_path);
    auto tmpl = host::parse_json_input(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (!tmpl) return usage("template file " + template_path + ": " + tmpl.error());

    host::ManagedState state;
    host::NullEventSink events;
    host::Dispatcher dispatcher(state, events);
    // One argument object per command, at the same index as its name in `commands`. Without
    // --blank the decode step gets a JSON null as "blankPath".
    const nlohmann::json steps[] = {
        {{"pdfPath", pdf}},
        {{"pdfPath", pdf}, {"template", *tmpl}},
        {{"pdfPath", pdf}, {"template", *tmpl}, {"blankPath", blank ? nlohmann::json(*blank) : nlohmann::json()}},
    };
    const char* commands[] = {"scan_extract", "scan_align", "scan_decode"};
    for (int i = 0; i < 3; ++i) {
        auto answer = dispatcher.call_and_wait(commands[i], steps[i]);
        if (!answer) {
            std::cerr << answer.error() << '\n';
            return 1;
        }
        // Only the decode answer at index 2 goes to standard output; the two earlier answers are
        // checked for errors and dropped.
        if (i == 2) std::cout << answer->dump(2) << '\n';
    }
    return 0;
}

}  // namespace lumora::cli
