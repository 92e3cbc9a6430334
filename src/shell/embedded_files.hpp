// The UI's files carried inside the program: a table generated at build time (tools/embed) from the
// UI build folder, each file compressed with brotli, sorted by its absolute URL path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumora::shell {

struct EmbeddedFile {
    std::string_view path;          // absolute URL path, "/index.html"
    std::string_view content_type;  // chosen by extension when the table was generated
    std::string_view compressed;    // brotli stream
};

// A generated table: entries in ascending order of `path`.
using EmbeddedTable = std::span<const EmbeddedFile>;

// One answer of the UI server: the file's path as found, its content type and its bytes.
struct ServedFile {
    std::string path;
    std::string content_type;
    std::string bytes;
};

// The exact entry for `path`, if any.
const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view path);

// The entry served for a request path (see serve_embedded); none when not even "/index.html" exists.
const EmbeddedFile* resolve_embedded(EmbeddedTable table, std::string_view request_path);

// The file served for a request path: the path itself, then PATH + ".html", then PATH + "/index.html",
// and finally "/index.html", so that client-side routes load the single-page app. None only when the
// table holds no "/index.html" either, or when a file fails to decompress.
std::optional<ServedFile> serve_embedded(EmbeddedTable table, std::string_view request_path);

// The UI build writes its Content-Security-Policy (built from its configuration: the server's
// address, the captcha's origin) into this file of the table.
inline constexpr std::string_view kPolicyFile = "/content-security-policy.txt";
// The policy of a table without that file: the page's own files only, no frames, no plug-ins.
inline constexpr std::string_view kDefaultPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The Content-Security-Policy sent with every file of `table`: its policy file's single line, or
// kDefaultPolicy when it has none (or one that is damaged or holds more than one line).
std::string content_security_policy_of(EmbeddedTable table);

// Brotli decompression of one table entry; none when the stream is damaged.
std::optional<std::string> decompress_brotli(std::string_view compressed);

}  // namespace lumora::shell
