/*
 * Keeps blank pages as files in the application cache and turns them into references held in
 * memory. The two commands share one path function, which creates the folder and checks the
 * identifier, so storing and looking up agree on the file. The reference side is separate: it
 * takes a path, tries the shared cache, and otherwise loads, aligns and prepares the page before
 * inserting it. Its failures end in a log line or a null pointer, while the commands answer with
 * an error.
 */
#include "host/commands/blank_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/durable_file.hpp"
#include "host/app_config.hpp"
#include "host/base64.hpp"
#include "omr/align/align.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

// Neither '.' nor '/' gets through, which keeps the joined path a direct child of the blank page
// folder: ".." would climb out of it, and a text starting with '/' would replace the folder
// altogether when joined.
bool valid_identifier(const std::string& uuid) {
    if (uuid.empty()) return false;
    for (const char ch : uuid) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        const bool digit = ch >= '0' && ch <= '9';
        if (!letter && !digit && ch != '-') return false;
    }
    return true;
}

bool base64_symbol(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
           ch == '/';
}

Answer store_blank_page(const Args& args, CommandContext&) {
    auto path = blank_page_path(args.text("uuid"));
    if (!path) return path.failure();
    const std::string& text = args.text("base64Bytes");
    // Measured on the encoded text, before decoding allocates anything. Each 4 characters count as
    // 3 bytes, padding included, so 8 characters count as 6.
    if (text.size() / 4 * 3 > kMaxBlankPageBytes) {
        return fail("blank page larger than " + std::to_string(kMaxBlankPageBytes >> 20) + " MiB");
    }
    const auto bytes = base64_decode_strict(text);
    // The decoder only says that it refused; the reason is worked out by a second pass that runs
    // on this failure path alone.
    if (!bytes) return fail("blank page was not valid base64: " + base64_fault(text).value_or("invalid input"));
    // Through a temporary file and a rename, so a reader never sees half a blank page.
    const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto written = replace_file(path->string(), content); !written) {
        return prefixed("failed to write " + path->string() + ": ", written.failure());
    }
    return nlohmann::ordered_json(path->string());
}

Answer cached_blank_page(const Args& args, CommandContext&) {
    auto path = blank_page_path(args.text("uuid"));
    if (!path) return path.failure();
    // With the error code overload, a file that cannot be examined is answered like a missing one,
    // with null, instead of throwing.
    std::error_code ec;
    if (fs::exists(*path, ec)) return nlohmann::ordered_json(path->string());
    return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<fs::path> app_cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // An empty value fails the '/' test just as a relative one does, and both fall through to
    // HOME.
    if (xdg && *xdg == '/') return fs::path(xdg) / config::kIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return fail("no app cache dir: neither XDG_CACHE_HOME nor HOME is an absolute path");
    return fs::path(home) / ".cache" / config::kIdentifier;
}

Result<fs::path> blank_page_path(const std::string& uuid) {
    auto cache = app_cache_dir();
    if (!cache) return cache.failure();
    const fs::path folder = *cache / "blank_pages";
    std::error_code ec;
    // A folder that already exists is not an error here, so repeated calls pass.
    fs::create_directories(folder, ec);
    if (ec) return fail("failed to create " + folder.string() + ": " + ec.message());
    if (!valid_identifier(uuid)) return fail("invalid blank page identifier");
    return folder / uuid;
}

std::optional<std::string> base64_fault(std::string_view text) {
    if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // At most two trailing '=' are left out of the symbol check. "QQ==" has offsets 0 and 1
    // checked; in "Q===" the '=' at offset 1 is not covered and is reported as byte 0x3d.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!base64_symbol(text[i])) {
            char hex[8];
            // The cast keeps a byte above 0x7f from being sign-extended, which would print more
            // than two digits.
            std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(text[i]));
            return "invalid byte " + std::string(hex) + " at offset " + std::to_string(i);
        }
    }
    // Length and symbols have passed by now, so whatever the decoder still refuses is reported as
    // padding.
    if (base64_decode_strict(text)) return std::nullopt;
    return std::string("invalid padding");
}

std::shared_ptr<const omr::BlankReference> obtain_blank_reference(BlankReferenceCache& cache,
                                                                  const std::string& blank_path,
                                                                  const omr::Template& tmpl) {
    {
        auto entries = cache.lock();
        if (!entries) return nullptr;
        if (auto* found = (*entries)->find(blank_path)) return *found;
    }
    // Prepared without the lock: several decodes may prepare at once, the last insertion stays.
    if (auto readable = refuse_irregular_file(blank_path, kMaxBlankPageBytes); !readable) {
        std::cerr << "[blank_reference] could not load blank " << blank_path << ": " << readable.error() << std::endl;
        return nullptr;
    }
    auto grey = omr::load_blank_page(blank_path);
    if (!grey) {
        std::cerr << "[blank_reference] could not load blank " << blank_path << ": " << grey.error() << std::endl;
        return nullptr;
    }
    auto aligned = omr::align_page(*grey, tmpl);
    if (!aligned) {
        std::cerr << "[blank_reference] could not prepare blank " << blank_path << ": " << aligned.error() << std::endl;
        return nullptr;
    }
    // The page is moved away only here, because the alignment above still reads it. Nothing has
    // been cached up to this point, so after a failure the next call tries again from the start.
    auto prepared = omr::prepare_blank_reference(std::move(grey.value()), aligned->transform, tmpl);
    if (!prepared) {
        std::cerr << "[blank_reference] could not prepare blank " << blank_path << ": " << prepared.error() << std::endl;
        return nullptr;
    }
    auto reference = std::make_shared<const omr::BlankReference>(std::move(prepared.value()));
    // Must stay declared before `entries`: locals are destroyed in reverse order, so the lock goes
    // first and the dropped references are freed without holding up other threads.
    std::vector<std::shared_ptr<const omr::BlankReference>> dropped;  // released after the lock
    auto entries = cache.lock();
    if (!entries) return nullptr;
    dropped = (*entries)->put(blank_path, reference);
    return reference;
}

// Arguments are taken in the order listed, so a bad "uuid" is reported before a bad "base64Bytes".
// The null stands for the checks, which only worker commands have.
Command store_blank_page_command() {
    return Command{"store_blank_page",
                   {{"uuid", ArgType::Path}, {"base64Bytes", ArgType::Text}},
                   RunsOn::Task,
                   nullptr,
                   store_blank_page};
}

Command cached_blank_page_command() {
    return Command{"cached_blank_page", {{"uuid", ArgType::Path}}, RunsOn::Task, nullptr, cached_blank_page};
}

}  // namespace lumora::host
