/*
 * Looks up UI files in a table of brotli-compressed entries and unpacks them. Each lookup ends in
 * one binary search by exact path; request paths first go through a list of fallback names.
 * Decoding reports failure as an empty optional, which the policy reader turns into the default
 * policy.
 */
#include "shell/embedded_files.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace lumora::shell {

const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view path) {
    // The binary search needs the table sorted by path in byte order; an entry out of order can be
    // missed.
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> decompress_brotli(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    std::size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass drains up to 64 KiB into `out`; truncated input ends the loop as "needs more
    // input" and fails below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[64 * 1024];
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left after a complete stream also count as damage.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

std::string content_security_policy_of(EmbeddedTable table) {
    const EmbeddedFile* file = find_embedded(table, kPolicyFile);
    auto text = file ? decompress_brotli(file->compressed) : std::nullopt;
    if (!text) return std::string(kDefaultPolicy);
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
    // A header value: one line of printable ASCII.
    const bool usable = !text->empty() && std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    // A line break left inside the text makes it unusable as a header value.
    return usable ? *text : std::string(kDefaultPolicy);
}

const EmbeddedFile* resolve_embedded(EmbeddedTable table, std::string_view request_path) {
    std::string path(request_path);
    // "/a" tries "/a", "/a.html", "/a/index.html", then "/index.html", so null means the table
    // lacks even the root page.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (const EmbeddedFile* file = find_embedded(table, candidate)) return file;
    }
    return nullptr;
}

std::optional<ServedFile> serve_embedded(EmbeddedTable table, std::string_view request_path) {
    const EmbeddedFile* file = resolve_embedded(table, request_path);
    if (!file) return std::nullopt;
    auto bytes = decompress_brotli(file->compressed);
    if (!bytes) return std::nullopt;
    return ServedFile{std::string(file->path), std::string(file->content_type), std::move(*bytes)};
}

}  // namespace lumora::shell
