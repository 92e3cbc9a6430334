/*
 * Builds the table through which the UI reaches the shell by service name. A typical service reads
 * its arguments through ServiceArgs, hands them to one of the objects in ShellServices or to a
 * free function, and turns the outcome into a JSON answer; a bad argument or a failed step ends
 * the call early with its error. The services share nothing but those objects, so a call that
 * continues earlier work names it by id: http.send answers the requestId that http.read and
 * http.cancel take. Dialogs and the restart are marked for the main thread, everything else for a
 * background one.
 */
#include "shell/shell_services.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/base64.hpp"
#include "shell/export_file.hpp"
#include "shell/folder_check.hpp"
#include "shell/folders.hpp"
#include "shell/process_restart.hpp"
#include "shell/system_info.hpp"

namespace lumora::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using host::Answer;

// The answer of a service that succeeded with nothing to report. Being an ordered_json, it can
// also stand as the other branch of a conditional expression that yields an ordered_json.
const ordered_json kNull = nullptr;

// Maps a call that yields no value to an answer: the failure is passed on as it is, success
// becomes null.
Answer from_status(const Status& status) {
    if (!status) return status.failure();
    return kNull;
}

// The scheme of an address, lower-cased; empty when it has none.
std::string scheme_of(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme = url.substr(0, colon);
    // The cast matters: the character functions are undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return "";
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
        c = char(std::tolower(u));
    }
    return scheme;
}

// Reads the id that http.send answered. JSON keeps unsigned and signed integers as different
// kinds, so a non-negative signed value is accepted as well; -1, 5.0, "5" and a missing id are all
// refused.
Result<std::uint64_t> request_id(const ServiceArgs& args) {
    const json value = args.value("requestId");
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return std::uint64_t(value.get<std::int64_t>());
    return args.invalid("requestId", "expected a request id");
}

// Reads the optional header list, with null and a missing key both meaning no headers. Pairs in an
// array, unlike an object, keep their order and let a name occur twice.
Result<HeaderList> headers_of(const ServiceArgs& args) {
    HeaderList list;
    const json headers = args.value("headers");
    if (headers.is_null()) return list;
    const auto bad = [&] { return args.invalid("headers", "expected [[name, value]...]"); };
    if (!headers.is_array()) return bad();
    for (const auto& pair : headers) {
        // The size is tested before the elements are touched, because indexing a const JSON array
        // past its end is undefined. One malformed pair refuses the whole list.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
        list.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return list;
}

// Starts a request and answers its head: id, status, address and headers. The body comes along
// only with wholeBody; otherwise the caller fetches it piece by piece with http.read. Every
// argument is read before the send, so a bad one never leaves a transfer behind.
Answer http_send(ShellServices& s, const ServiceArgs& args) {
    HttpRequest request;
    auto method = args.text("method");
    if (!method) return method.failure();
    auto url = args.text("url");
    if (!url) return url.failure();
    request.method = *method;
    // Method names are case-sensitive in HTTP, so "post" from the page is sent as "POST".
    std::transform(request.method.begin(), request.method.end(), request.method.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    request.url = *url;
    auto headers = headers_of(args);
    if (!headers) return headers.failure();
    request.headers = std::move(*headers);
    auto body = args.opt_text("body");
    if (!body) return body.failure();
    if (*body) {
        // The body travels as Base64 because JSON strings cannot carry arbitrary bytes. The
        // decoded bytes are copied by range, so zero bytes inside them survive.
        auto bytes = host::base64_decode_strict(**body);
        if (!bytes) return args.invalid("body", "expected Base64 text");
        request.body = std::string(bytes->begin(), bytes->end());
    }
    auto timeout = args.opt_number("timeoutMs");
    if (!timeout) return timeout.failure();
    if (*timeout) {
        // Written as a negated comparison so that NaN is refused along with zero and negatives.
        // The upper bound, 86400000 ms, is 24 hours and is itself accepted.
        if (!(**timeout > 0) || **timeout > 86400000.0) return args.invalid("timeoutMs", "expected a positive number");
        // Rounding up keeps a fraction from becoming zero: 0.4 turns into 1 ms, and 1500.2 into
        // 1501.
        request.timeout_ms = long(std::ceil(**timeout));
    }
    auto whole = args.opt_bool("wholeBody");
    if (!whole) return fail(whole.error());
    auto head = s.http.send(request);
    if (!head) return head.failure();
    ordered_json answer;
    answer["requestId"] = head->request_id;
    answer["status"] = head->status;
    answer["url"] = head->url;
    // Set before the loop so that a response without headers still answers an empty array. Each
    // header is then appended as a [name, value] pair, the same shape the request takes.
    answer["headers"] = json::array();
    for (const auto& [name, value] : head->headers) answer["headers"].push_back({name, value});
    if (whole->value_or(false)) {
        // The page takes every answer whole: reading the body here spares it one round trip per
        // piece. The transfer's own bounds (time limit, answer size) still end it.
        std::string bytes;
        for (;;) {
            auto chunk = s.http.read(head->request_id);
            // A read that fails midway fails the whole call: the status and headers gathered above
            // are dropped, not answered with part of a body.
            if (!chunk) return fail(chunk.error());
            // Appended before `done` is looked at, since the last piece may still carry bytes.
            bytes += chunk->bytes;
            if (chunk->done) break;
        }
        // Encoded once over the joined bytes. Encoding piece by piece and joining the texts would
        // put padding in the middle whenever a piece's length is not a multiple of three.
        answer["body"] = host::base64_encode(bytes);
    }
    return answer;
}

// Answers the next piece of a transfer; the caller repeats the call until `done` is true. Each
// piece is Base64 on its own, so a one-byte piece ends in "==", and must be decoded before it is
// joined to the others.
Answer http_read(ShellServices& s, const ServiceArgs& args) {
    auto id = request_id(args);
    if (!id) return id.failure();
    auto chunk = s.http.read(*id);
    if (!chunk) return chunk.failure();
    ordered_json answer;
    answer["chunk"] = host::base64_encode(chunk->bytes);
    answer["done"] = chunk->done;
    return answer;
}

// PUTs a file from disk; progress goes out as `http-upload-progress` events, the answer is how the
// PUT ended.
Answer http_upload(ShellServices& s, const ServiceArgs& args) {
    FileUploadRequest request;
    auto id = args.text("uploadId");
    if (!id) return id.failure();
    auto path = args.text("path");
    if (!path) return path.failure();
    auto url = args.text("url");
    if (!url) return url.failure();
    auto headers = headers_of(args);
    if (!headers) return headers.failure();
    request.upload_id = *id;
    request.path = *path;
    request.url = *url;
    request.headers = std::move(*headers);
    auto size = args.opt_number("size");
    if (!size) return size.failure();
    if (*size) {
        // JSON numbers arrive here as doubles, so the value must be shown to be a whole count
        // before the cast: -1, 1.5 and NaN are refused. The bound is 2^53, up to which a double
        // holds every integer exactly.
        if (!(**size >= 0) || **size != std::floor(**size) || **size > 9007199254740992.0) {
            return args.invalid("size", "expected a byte count");
        }
        request.expected_size = std::uint64_t(**size);
    }
    auto& events = s.events;
    // The callback holds `request`, a local, by reference, so it may run only while this call is
    // still in progress. The uploadId in each event lets the page tell parallel uploads apart.
    auto outcome = s.uploads.put(request, [&events, &request](const FileUploadProgress& progress) {
        ordered_json payload;
        payload["uploadId"] = request.upload_id;
        payload["sent"] = progress.sent;
        payload["total"] = progress.total;
        events.emit("http-upload-progress", payload);
    });
    // Only an upload that yields no outcome fails the service. A network error, an abort or an
    // HTTP status such as 403 is a normal answer, told apart by `kind`.
    if (!outcome) return outcome.failure();
    ordered_json answer;
    switch (outcome->kind) {
        case FileUploadOutcome::Kind::Status:
            answer["kind"] = "status";
            answer["status"] = outcome->status;
            break;
        case FileUploadOutcome::Kind::NetworkError:
            answer["kind"] = "network-error";
            answer["message"] = outcome->message;
            break;
        case FileUploadOutcome::Kind::Aborted:
            answer["kind"] = "aborted";
            break;
    }
    return answer;
}

// Reads the dialog's optional file filters; null or a missing key gives an empty list, and one
// malformed entry refuses them all.
Result<std::vector<FileFilter>> filters_of(const ServiceArgs& args) {
    std::vector<FileFilter> filters;
    const json value = args.value("filters");
    if (value.is_null()) return filters;
    const auto bad = [&] { return args.invalid("filters", "expected [{\"name\", \"extensions\": [...]}...]"); };
    if (!value.is_array()) return bad();
    for (const auto& item : value) {
        // The order of these tests matters: `contains` must come before each lookup, because
        // indexing a const JSON object by a key it lacks is undefined.
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("extensions") ||
            !item["extensions"].is_array()) {
            return bad();
        }
        FileFilter filter{item["name"].get<std::string>(), {}};
        for (const auto& ext : item["extensions"]) {
            if (!ext.is_string()) return bad();
            filter.extensions.push_back(ext.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Serves both dialog services. `defaultPath` is read only when saving and `directory` only when
// opening, so the one that does not apply is ignored, even when malformed.
Answer dialog(ShellServices& s, const ServiceArgs& args, bool save) {
    FileDialogRequest request;
    auto title = args.opt_text("title");
    if (!title) return title.failure();
    request.title = title->value_or("");
    auto filters = filters_of(args);
    if (!filters) return filters.failure();
    request.filters = std::move(*filters);
    if (save) {
        request.kind = FileDialogRequest::Kind::SaveFile;
        auto default_path = args.opt_text("defaultPath");
        if (!default_path) return default_path.failure();
        request.default_path = default_path->value_or("");
    } else {
        auto directory = args.opt_bool("directory");
        if (!directory) return directory.failure();
        request.kind = directory->value_or(false) ? FileDialogRequest::Kind::PickFolder : FileDialogRequest::Kind::OpenFile;
    }
    auto chosen = s.platform.file_dialog(request);
    if (!chosen) return chosen.failure();
    // Two levels are unpacked: a dialog that failed has returned above, and one that ended without
    // a path answers null, which is not an error.
    return *chosen ? ordered_json(**chosen) : kNull;
}

Answer updater_check(ShellServices& s) {
    auto found = s.updater.check();
    if (!found) return found.failure();
    // No update found is a successful check and answers null, so the page can tell it from a check
    // that failed.
    if (!*found) return kNull;
    ordered_json answer;
    answer["version"] = (*found)->version;
    answer["notes"] = (*found)->notes;
    answer["date"] = (*found)->date;
    return answer;
}

Answer updater_install(ShellServices& s) {
    auto& events = s.events;
    return from_status(s.updater.install([&events](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
        ordered_json payload;
        payload["downloaded"] = downloaded;
        // The total is null while the download's size is unknown; the key is present either way.
        payload["total"] = total ? ordered_json(*total) : kNull;
        events.emit("updater-progress", payload);
    }));
}

// Adds a service whose body sees its parsed arguments.
void add(ServiceTable& table, ShellServices& s, const char* name, bool on_main,
         Answer (*body)(ShellServices&, const ServiceArgs&)) {
    // The stored function keeps a reference to the services and the bare `name` pointer, so both
    // must outlive the table; the names passed below are string literals. `body` is a plain
    // function pointer, which means a lambda given here cannot capture anything. ServiceArgs
    // refers to the caller's JSON and lives only for the call.
    table.add(Service{name, on_main, [&s, name, body](const json& args) { return body(s, ServiceArgs(name, args)); }});
}

// Reads the `file` argument the store services share and runs `body` with it before returning, so
// the lambdas passed in may capture locals by reference.
Answer with_store_file(const ServiceArgs& args, const std::function<Answer(const std::string&)>& body) {
    auto file = args.text("file");
    if (!file) return file.failure();
    return body(*file);
}

}  // namespace

bool is_openable_link(const std::string& url) {
    const std::string scheme = scheme_of(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// Names must be unique, as the table's lookup stops at the first match and a later duplicate would
// never be reached. The table refers to `services` instead of copying it; ShellCore declares its
// ServiceShells member ahead of the table for that reason of lifetime.
ServiceTable make_service_table(ShellServices& services) {
    ServiceTable t;
    // 1. link opener
    add(t, services, "link.open", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto url = args.text("url");
        if (!url) return url.failure();
        // Checked here, before the platform sees the address, so a refused scheme never reaches
        // the system's opener.
        if (!is_openable_link(*url)) return fail("only http, https, mailto and tel addresses can be opened");
        return from_status(s.platform.open_external(*url));
    });
    // 2. HTTP client
    add(t, services, "http.send", false, http_send);
    add(t, services, "http.read", false, http_read);
    add(t, services, "http.cancel", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto id = request_id(args);
        if (!id) return id.failure();
        // The answer is null in every case, so the caller does not learn whether a transfer was
        // there to cancel.
        s.http.cancel(*id);
        return kNull;
    });
    add(t, services, "http.uploadSize", false, [](ShellServices&, const ServiceArgs& args) -> Answer {
        auto path = args.text("path");
        if (!path) return path.failure();
        auto size = upload_file_size(*path);
        if (!size) return size.failure();
        return ordered_json(*size);
    });
    add(t, services, "http.upload", false, http_upload);
    add(t, services, "http.cancelUpload", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto id = args.text("uploadId");
        if (!id) return id.failure();
        // This only passes the request on; how the upload ended is told by the answer of its own
        // http.upload call.
        s.uploads.cancel(*id);
        return kNull;
    });
    // 3. key-value store
    add(t, services, "store.load", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        return with_store_file(args, [&](const std::string& file) -> Answer {
            auto entries = s.store.load(file);
            if (!entries) return entries.failure();
            return ordered_json(*entries);
        });
    });
    add(t, services, "store.get", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto key = args.text("key");
        if (!key) return key.failure();
        return with_store_file(args, [&](const std::string& file) -> Answer {
            auto value = s.store.get(file, *key);
            if (!value) return value.failure();
            return ordered_json(*value);
        });
    });
    add(t, services, "store.set", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto key = args.text("key");
        if (!key) return key.failure();
        return with_store_file(args, [&](const std::string& file) {
            // A missing `value` is read as null, so the store receives the same thing as for an
            // explicit null.
            return from_status(s.store.set(file, *key, args.value("value")));
        });
    });
    add(t, services, "store.delete", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        auto key = args.text("key");
        if (!key) return key.failure();
        return with_store_file(args, [&](const std::string& file) { return from_status(s.store.remove(file, *key)); });
    });
    // Saving is a separate step for the page to ask for: the set and delete services above do not
    // call it.
    add(t, services, "store.save", false, [](ShellServices& s, const ServiceArgs& args) -> Answer {
        return with_store_file(args, [&](const std::string& file) { return from_status(s.store.save(file)); });
    });
    // 4. file dialogs (native dialogs belong to the main thread)
    add(t, services, "dialog.open", true, [](ShellServices& s, const ServiceArgs& args) { return dialog(s, args, false); });
    add(t, services, "dialog.save", true, [](ShellServices& s, const ServiceArgs& args) { return dialog(s, args, true); });
    // 5. updater
    add(t, services, "updater.check", false, [](ShellServices& s, const ServiceArgs&) { return updater_check(s); });
    add(t, services, "updater.install", false, [](ShellServices& s, const ServiceArgs&) { return updater_install(s); });
    // 6. process
    add(t, services, "process.restart", true, [](ShellServices&, const ServiceArgs&) -> Answer {
        // A successful restart replaces the process, so this call answers only when the restart
        // failed.
        return from_status(restart_process());
    });
    // 7. OS information
    add(t, services, "os.info", false, [](ShellServices&, const ServiceArgs&) -> Answer { return os_info(); });
    // Built-in: application name and version, well-known folders.
    add(t, services, "app.info", false, [](ShellServices&, const ServiceArgs&) -> Answer { return app_info(); });
    add(t, services, "path.home", false, [](ShellServices&, const ServiceArgs&) -> Answer { return ordered_json(home_folder()); });
    add(t, services, "path.appCache", false,
        [](ShellServices&, const ServiceArgs&) -> Answer { return ordered_json(app_cache_folder()); });
    // A typed folder path checked for the browser mode's folder choice (no native picker there).
    add(t, services, "path.checkFolder", false, [](ShellServices&, const ServiceArgs& args) -> Answer {
        auto path = args.text("path");
        if (!path) return path.failure();
        auto need_text = args.text("need");
        if (!need_text) return need_text.failure();
        // The word is turned into a need before the folder is looked at, so an unknown one is
        // reported as a bad argument and not as a problem with the folder.
        const auto need = folder_need_of(*need_text);
        if (!need) return args.invalid("need", "expected \"read\", \"write\" or \"readwrite\"");
        auto checked = check_folder(*path, *need);
        if (!checked) return checked.failure();
        return ordered_json(*checked);
    });
    // A workbook export (bytes as Base64) to the path the save dialog gave.
    add(t, services, "file.writeExport", false, [](ShellServices&, const ServiceArgs& args) -> Answer {
        auto path = args.text("path");
        if (!path) return path.failure();
        auto contents = args.text("base64");
        if (!contents) return contents.failure();
        // The contents are handed over still as Base64 text; decoding them is left to the writing
        // function, whose failure becomes the answer.
        if (auto written = write_export_file(*path, *contents); !written) return written.failure();
        return kNull;
    });
    return t;
}

}  // namespace lumora::shell
