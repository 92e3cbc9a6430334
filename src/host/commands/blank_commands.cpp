#include "host/commands/blank_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/app_config.hpp"
#include "host/base64.hpp"
#include "omr/align.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;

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

// Writes through a temporary file and a rename, so a reader never sees half a blank page.
Status write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const std::string target = path.string();
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return fail("failed to write " + target + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        return fail("failed to write " + target + ": " + std::strerror(written ? errno : write_errno));
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return fail("failed to write " + target + ": " + ec.message());
    }
    return ok_status();
}

Answer store_blank_page(const Args& args, CommandContext&) {
    auto path = blank_page_path(args.text("uuid"));
    if (!path) return fail(path.error());
    const std::string& text = args.text("base64Bytes");
    const auto bytes = base64_decode_strict(text);
    if (!bytes) return fail("blank page was not valid base64: " + base64_fault(text).value_or("invalid input"));
    if (auto written = write_bytes(*path, *bytes); !written) return fail(written.error());
    return nlohmann::ordered_json(path->string());
}

Answer cached_blank_page(const Args& args, CommandContext&) {
    auto path = blank_page_path(args.text("uuid"));
    if (!path) return fail(path.error());
    std::error_code ec;
    if (fs::exists(*path, ec)) return nlohmann::ordered_json(path->string());
    return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<fs::path> app_cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg) / config::kIdentifier;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return fail("no app cache dir: neither XDG_CACHE_HOME nor HOME is an absolute path");
    return fs::path(home) / ".cache" / config::kIdentifier;
}

Result<fs::path> blank_page_path(const std::string& uuid) {
    auto cache = app_cache_dir();
    if (!cache) return fail(cache.error());
    const fs::path folder = *cache / "blank_pages";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("failed to create " + folder.string() + ": " + ec.message());
    if (!valid_identifier(uuid)) return fail("invalid blank page identifier");
    return folder / uuid;
}

std::optional<std::string> base64_fault(std::string_view text) {
    if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!base64_symbol(text[i])) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(text[i]));
            return "invalid byte " + std::string(hex) + " at offset " + std::to_string(i);
        }
    }
    if (base64_decode_strict(text)) return std::nullopt;
    return std::string("invalid padding");
}

std::shared_ptr<const omr::BlankReference> obtain_blank_reference(BlankReferenceCache& cache,
                                                                  const std::string& blank_path,
                                                                  const omr::Template& tmpl) {
    {
        auto entries = cache.lock();
        if (!entries) return nullptr;
        if (auto it = (*entries)->find(blank_path); it != (*entries)->end()) return it->second;
    }
    // Prepared without the lock: several decodes may prepare at once, the last insertion stays.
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
    auto prepared = omr::prepare_blank_reference(std::move(grey.value()), aligned->transform, tmpl);
    if (!prepared) {
        std::cerr << "[blank_reference] could not prepare blank " << blank_path << ": " << prepared.error() << std::endl;
        return nullptr;
    }
    auto reference = std::make_shared<const omr::BlankReference>(std::move(prepared.value()));
    auto entries = cache.lock();
    if (!entries) return nullptr;
    (**entries)[blank_path] = reference;
    return reference;
}

Command store_blank_page_command() {
    return Command{"store_blank_page",
                   {{"uuid", ArgType::Text}, {"base64Bytes", ArgType::Text}},
                   RunsOn::Task,
                   nullptr,
                   store_blank_page};
}

Command cached_blank_page_command() {
    return Command{"cached_blank_page", {{"uuid", ArgType::Text}}, RunsOn::Task, nullptr, cached_blank_page};
}

}  // namespace lumora::host
