/*
 * Turns free text such as window names, scanning times and PDF paths into names for the output
 * tree, and refuses caller names that would not stay inside it. path_safe is the base: item_stem
 * runs the time through it and path_segment the short names, which stage_folder then joins under
 * the stage. Lengths are counted in bytes, as file systems do. The functions share no state, so
 * they can be called in any order and from several threads.
 */
#include "host/scan_folders.hpp"

#include <cstdio>
#include <vector>

#include <openssl/sha.h>

#include "base/utf8.hpp"

namespace lumora::host {
namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Continuation bytes add nothing, so "Größe 1" becomes "Gr__e_1": one "_" each for "ö", "ß" and
// the space.
std::string path_safe(std::string_view text) {
    if (text.empty()) return "window";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alnum(c) || c == '-') out += ch;
        else if (!is_utf8_continuation(c)) out += '_';  // one "_" per character, not per byte
    }
    return out;
}

std::optional<std::string> file_name_of(std::string_view path) {
    std::string_view last;
    std::size_t start = 0;
    // "<=" lets a last pass see the component after the final "/", possibly empty; without a
    // further "/", end is path.size() and the next start ends the loop. "in/a.pdf/" gives "a.pdf",
    // since the empty tail leaves `last` alone.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") last = component;
        else if (component == "." && start == 0) last = component;  // a leading "." is the current folder
        start = end + 1;
    }
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

std::string stem_of_name(std::string_view name) {
    // The last dot of ".." is not its first character, so without this test it would be split into
    // "." and an empty extension.
    if (name == "..") return std::string(name);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::optional<std::string> extension_of_name(std::string_view name) {
    if (name == "..") return std::nullopt;
    const auto dot = name.find_last_of('.');
    // ".pdf" has no extension, while "scan." has an empty one, which is not the same as none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

bool has_pdf_extension(std::string_view name) {
    const auto ext = extension_of_name(name);
    if (!ext || ext->size() != 3) return false;
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return lower((*ext)[0]) == 'p' && lower((*ext)[1]) == 'd' && lower((*ext)[2]) == 'f';
}

std::string item_stem(std::string_view pdf_stem, std::string_view scanned_at) {
    constexpr std::size_t kMaxNameBytes = 255;
    constexpr std::size_t kLongestEnding = std::string_view("_masked.pdf").size();
    const std::string time = path_safe(scanned_at);
    std::string_view kept = pdf_stem;
    if (time.size() + 1 + kLongestEnding < kMaxNameBytes) {
        // A 20-byte time leaves 255 - 11 - 1 - 20 = 223 bytes for the stem.
        std::size_t room = kMaxNameBytes - kLongestEnding - 1 - time.size();
        // kept[room] is the first byte cut off; while it continues a character, the cut moves back
        // to that character's start.
        if (kept.size() > room) {
            while (room > 0 && (static_cast<unsigned char>(kept[room]) & 0xC0) == 0x80) --room;  // not inside a character
            kept = kept.substr(0, room);
        }
    }
    return std::string(kept) + "_" + time;
}

std::string path_segment(std::string_view short_name) {
    constexpr std::size_t kMaxNameBytes = 255;
    constexpr std::size_t kKeptPrefix = 100;
    std::string safe = path_safe(short_name);  // ASCII only: any cut is at a character boundary
    if (safe.size() <= kMaxNameBytes) return safe;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(safe.data()), safe.size(), digest);
    // Each snprintf writes two digits and a terminator that the next one overwrites; the last
    // terminator lands in hex[16]. A shortened name has 100 + 1 + 16 = 117 bytes.
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return safe.substr(0, kKeptPrefix) + "-" + hex;
}

std::filesystem::path stage_folder(std::string_view output_folder, std::string_view stage,
                                   std::string_view window_short_name, std::string_view format_short_name) {
    // Joining an absolute path would drop everything to its left; path_segment's results hold no
    // "/", so the short names cannot do that. `stage` is joined as given.
    return std::filesystem::path(output_folder) / stage / path_segment(window_short_name) / path_segment(format_short_name);
}

// `why` stays null for an accepted name. Absolute names fall under the separator test, and a name
// like "..a" passes.
Status check_single_folder_name(std::string_view name, std::string_view what) {
    const char* why = nullptr;
    if (name.empty()) why = "it is empty";
    else if (name == "." || name == "..") why = "it names no folder of its own";
    else if (name.find_first_of("/\\") != std::string_view::npos) why = "it holds a path separator";
    if (!why) return ok_status();
    return fail("invalid " + std::string(what) + " \"" + std::string(name) + "\": " + why +
                "; it must name one folder inside the output folder");
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace lumora::host
