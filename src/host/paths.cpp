/*
 * Judges paths by their characters alone, without asking the file system. The absolute test picks
 * the POSIX or Windows rule from its argument, so either rule can run on any platform. Extension
 * lookup accepts both separators whatever the platform.
 */
#include "host/paths.hpp"

#include <cctype>

namespace lumora::host {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_windows_absolute(std::string_view p) {
    // Drive: "C:" followed by a separator.
    if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && is_separator(p[2])) {
        return true;
    }
    // Share: two separators, a server name, a separator, a share name; then a root separator or the end
    // (the share itself is its own root).
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        std::size_t i = 2;
        const std::size_t server_start = i;
        while (i < p.size() && !is_separator(p[i])) ++i;
        // "//server" ends here without a share, and "///share" has an empty server name.
        if (i == server_start || i >= p.size()) return false;
        ++i;
        const std::size_t share_start = i;
        while (i < p.size() && !is_separator(p[i])) ++i;
        // "//server/" leaves the share name empty and is refused; "//server/share" is accepted.
        return i > share_start;
    }
    return false;
}

}  // namespace

bool is_absolute_path(std::string_view path, PathRules rules) {
    if (rules == PathRules::Posix) return !path.empty() && path[0] == '/';
    return is_windows_absolute(path);
}

std::optional<std::string> path_extension(std::string_view path) {
    const auto sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    // Without this test the last dot of "..", at index 1, would yield an empty extension.
    if (name == "..") return std::nullopt;
    const auto dot = name.find_last_of('.');
    // ".profile" has none, "a.tar.gz" gives "gz", and "name." gives an empty string rather than
    // none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace lumora::host
