// The command table as the UI sees it: names, argument keys and kinds in order, and where each runs.
#include "host/command_table.hpp"

#include <gtest/gtest.h>

namespace lumora::host {
namespace {

// Turns each entry of the command table into one line of text and compares the whole list with a
// written one, so a change to a name, an argument key, a kind, an order or a thread shows up as a
// changed line. Path and OptPath give the same words as Text and OptText, so exchanging one for
// the other in the table does not fail the comparison.
const char* kind(ArgType type) {
    switch (type) {
        case ArgType::Text: return "text";
        case ArgType::OptText: return "text?";
        case ArgType::Path: return "text";
        case ArgType::OptPath: return "text?";
        case ArgType::Number: return "number";
        case ArgType::OptNumber: return "number?";
        case ArgType::Count: return "count";
        case ArgType::OptCount: return "count?";
        case ArgType::Bool: return "bool";
        case ArgType::OptBool: return "bool?";
        case ArgType::Template: return "Template";
        case ArgType::OptBCopy: return "BCopyMaskConfig?";
        case ArgType::OptTextMap: return "map?";
    }
    // Reached only by a value that has no case above. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point at a newly added kind.
    return "?";
}

const char* where(RunsOn runs_on) {
    switch (runs_on) {
        case RunsOn::Main: return "main";
        case RunsOn::Task: return "task";
        case RunsOn::Worker: return "worker";
    }
    return "?";
}

// Writes a command as name(key: kind, ...) place. For set_window_theme, with its one Bool argument
// dark and RunsOn::Main, that is "set_window_theme(dark: bool) main".
std::string describe(const Command& c) {
    std::string out = c.name + "(";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        // The separator goes before every argument but the first, so a command without arguments
        // comes out as "()".
        out += (i ? ", " : "") + std::string(c.args[i].key) + ": " + kind(c.args[i].type);
    }
    return out + ") " + where(c.runs_on);
}

TEST(CommandTable, HoldsTheTwentyFiveCommandsAsTheUiCallsThem) {
    // Sorted by name, as the table must be too, since the vectors are compared element by element.
    // Long entries are split into adjacent literals that the compiler joins, so a comma forgotten
    // between two commands would silently merge them into one string.
    const std::vector<std::string> expected = {
        "cached_blank_page(uuid: text) task",
        "count_input_pdfs(inputFolder: text) worker",
        "finalize_scan(pdfPath: text, outputFolder: text, decision: text, resultJson: text, windowShortName: text, "
        "formatShortName: text, scannedAt: text) worker",
        "get_page_preview(pdfPath: text, scale: number?) worker",
        "list_folder_items(outputFolder: text, folder: text, windowShortName: text, formatShortName: text, known: map?, "
        "inputFolder: text?) worker",
        "mask_queue_item(pdfPath: text, pagesToMask: count, totalSheets: count?, bCopy: BCopyMaskConfig?, sizes: bool?) "
        "worker",
        "move_pending_item(outputFolder: text, stem: text, decision: text, windowShortName: text, "
        "formatShortName: text) worker",
        "move_queue_item_to_completed(outputFolder: text, stem: text, windowShortName: text, formatShortName: text, "
        "fields: map?) worker",
        "move_queue_item_to_pending(outputFolder: text, stem: text, windowShortName: text, formatShortName: text) "
        "worker",
        "next_pending_file(inputFolder: text, after: text?, limit: count?) worker",
        "pdf_page_count(pdfPath: text) worker",
        "read_file_base64(path: text) worker",
        "read_json(path: text) worker",
        "refine_marker_point(pdfPath: text, x: number, y: number, searchRadius: number) worker",
        "scan_align(pdfPath: text, template: Template) worker",
        "scan_decode(pdfPath: text, template: Template, blankPath: text?, extract: bool?, pageCount: bool?) worker",
        "scan_extract(pdfPath: text) worker",
        "scan_folder_stats(outputFolder: text, windowShortName: text, formatShortName: text) worker",
        "set_window_theme(dark: bool) main",
        "store_blank_page(uuid: text, base64Bytes: text) task",
        "unwatch_scan_folders() main",
        "watch_scan_folders(inputFolder: text?, outputFolder: text?) main",
        "write_json(path: text, json: text) worker",
        "write_json_field(path: text, key: text, value: text, fields: map?) worker",
        "write_text_file(path: text, contents: text) worker",
    };
    // Collected in table order and not sorted, so a command put in another position fails the
    // comparison.
    std::vector<std::string> actual;
    for (const auto& command : command_table()) actual.push_back(describe(command));
    EXPECT_EQ(actual, expected);
    // Only write_text_file checks its arguments in the task before its body.
    for (const auto& command : command_table()) EXPECT_EQ(bool(command.checks), command.name == "write_text_file") << command.name;
}

}  // namespace
}  // namespace lumora::host
