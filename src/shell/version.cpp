/*
 * Parses two version texts and compares them part by part. Each text is cut into three numbers and
 * a list of pre-release identifiers; the numbers decide first, and the identifiers count only when
 * all three are equal. A text that does not parse makes the whole comparison yield none.
 */
#include "shell/version.hpp"

#include <charconv>
#include <string>
#include <vector>

namespace lumora::shell {
namespace {

struct Version {
    unsigned long long parts[3]{};
    std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// Accepts digits without a leading zero: "0" and "10" pass, "01" and "1a" do not. A value too
// large for the type gives none instead of wrapping.
std::optional<unsigned long long> number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps empty pieces, so "1..2" gives three and an empty text gives one; the callers rely on this
// to reject stray dots.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

std::optional<Version> parse(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    // Cut before looking for the dash, since metadata may contain one: "1.0.0+a-b" is a plain
    // release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);  // build metadata
    Version v;
    // Only the first dash separates; "1.0.0-rc-1.2" has the identifiers "rc-1" and "2".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.prerelease = split(text.substr(dash + 1), '.');
        for (const auto& id : v.prerelease) {
            if (id.empty()) return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        auto n = number(core[i]);
        if (!n) return std::nullopt;
        v.parts[i] = *n;
    }
    return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    auto na = number(a), nb = number(b);
    // Compared as numbers, so 9 comes before 10; as text it would be the other way round.
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    if (na) return -1;  // numeric identifiers sort before alphanumeric ones
    if (nb) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse(a), vb = parse(b);
    if (!va || !vb) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (va->parts[i] != vb->parts[i]) return va->parts[i] < vb->parts[i] ? -1 : 1;
    }
    // A release is newer than any of its pre-releases.
    if (va->prerelease.empty() || vb->prerelease.empty()) {
        if (va->prerelease.empty() && vb->prerelease.empty()) return 0;
        return va->prerelease.empty() ? 1 : -1;
    }
    for (std::size_t i = 0; i < va->prerelease.size() && i < vb->prerelease.size(); ++i) {
        if (int c = compare_identifiers(va->prerelease[i], vb->prerelease[i])) return c;
    }
    // All shared identifiers are equal, so the longer list is newer: "1.0.0-rc" comes before
    // "1.0.0-rc.1".
    return va->prerelease.size() < vb->prerelease.size() ? -1 : va->prerelease.size() > vb->prerelease.size() ? 1 : 0;
}

}  // namespace lumora::shell
