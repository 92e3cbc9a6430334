// Blank pages of sheet formats: stored on disk in the application cache under the format policy's
// uuid (`store_blank_page`, `cached_blank_page`), and prepared once per process into the shared
// BlankReference that `scan_decode` reads scans against.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "host/command.hpp"
#include "host/managed_state.hpp"
#include "omr/blank/blank_reference.hpp"
#include "omr/template.hpp"

namespace lumora::host {

// The largest blank page taken: a scan or image of one sheet is a few MiB.
constexpr std::size_t kMaxBlankPageBytes = std::size_t(32) << 20;

// $XDG_CACHE_HOME/com.quillon-desktop, or $HOME/.cache/com.quillon-desktop when XDG_CACHE_HOME is
// unset or not absolute. Error: "no app cache dir: {why}".
Result<std::filesystem::path> app_cache_dir();

// The file of blank page `uuid`: app cache / "blank_pages" / uuid. The folder is created first
// (even when the identifier is then refused). Errors: "no app cache dir: …", "failed to create
// {folder}: {why}", "invalid blank page identifier" (empty, or anything but ASCII letters, digits
// and "-").
Result<std::filesystem::path> blank_page_path(const std::string& uuid);

// What a strict Base64 decoder finds wrong with `text` ("invalid length 5", "invalid byte 0x2e at
// offset 3", "invalid padding"), or none when it decodes.
std::optional<std::string> base64_fault(std::string_view text);

// The prepared reference of `blank_path` (the text exactly as given) for `tmpl`, from the cache or
// prepared now and inserted; null when it cannot be had. Failures are printed as one
// "[blank_reference] …" line on standard error; a poisoned cache gives null silently.
std::shared_ptr<const omr::BlankReference> obtain_blank_reference(BlankReferenceCache& cache,
                                                                  const std::string& blank_path,
                                                                  const omr::Template& tmpl);

Command store_blank_page_command();
Command cached_blank_page_command();

}  // namespace lumora::host
