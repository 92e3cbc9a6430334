#include "host/commands/scan_commands.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/durable_file.hpp"
#include "host/base64.hpp"
#include "host/commands/blank_commands.hpp"
#include "omr/align/align.hpp"
#include "omr/align/blobs.hpp"
#include "omr/read/decode.hpp"
#include "omr/image/image_codec.hpp"
#include "omr/image/image_convert.hpp"
#include "omr/pdf/pdf_pages.hpp"
#include "omr/image/resample.hpp"

namespace lumora::host {
namespace {

using nlohmann::ordered_json;

// Page images are tens of megabytes, and the first write to freshly mapped memory costs more than
// decoding the page. Keeping freed memory in the process lets the next sheet reuse the previous
// sheet's buffers: blocks up to 32 MiB (an A4 colour page at 300 dpi is 26 MiB) come from the heap
// instead of their own mapping, and the heap is not shrunk behind them.
void keep_freed_page_memory() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
        // Consecutive commands of one sheet run on different worker threads; with one heap for all
        // threads, memory one of them freed is what the next one gets (a heap per thread would
        // hand each thread fresh memory until it had met every page size itself). Set while the
        // command table is built, before the worker threads start.
        mallopt(M_ARENA_MAX, 1);
    });
#endif
}

// The session images of a page: a grey page is its own grey image and needs no colour copy; an RGB
// page is kept as the colour image and converted to grey.
omr::ScanSession session_from_page(omr::Image&& page, PageBufferPool& buffers) {
    omr::ScanSession session;
    if (page.channels == 1) {
        session.grey = std::move(page);
    } else {
        session.grey = buffers.take();
        omr::convert_to_grey(page, session.grey);
        session.colour = std::move(page);
    }
    return session;
}

// The first page of a checked PDF as a fresh session, its image in a buffer of the pool (given
// back when the extraction fails).
Result<omr::ScanSession> open_session(const std::string& path, PageBufferPool& buffers) {
    if (auto checked = check_pdf_file(path); !checked) return checked.failure();
    omr::Image page = buffers.take();
    if (auto extracted = omr::extract_page_image(path, page); !extracted) {
        buffers.give_back(std::move(page));
        return extracted.failure();
    }
    return session_from_page(std::move(page), buffers);
}

Answer scan_extract(const Args& args, CommandContext& ctx) {
    const std::string& path = args.text("pdfPath");
    PageBufferPool& buffers = ctx.state.page_buffers;
    auto opened = open_session(path, buffers);
    if (!opened) return opened.failure();
    omr::ScanSession session = std::move(*opened);
    // The previous session of this path and any pushed out are released after the lock is let go.
    std::vector<omr::ScanSession> dropped;
    {
        auto cache = ctx.state.scan_sessions.lock();
        if (!cache) return fail(kSessionCachePoisoned);
        dropped = (*cache)->put(path, std::move(session));
    }
    for (auto& old : dropped) buffers.give_back(std::move(old));
    return ordered_json(nullptr);
}

Answer scan_align(const Args& args, CommandContext& ctx) {
    const std::string& path = args.text("pdfPath");
    // The session leaves the cache while it is aligned, so no other session operation can see it
    // half-aligned, and the cache's mutex is held only to take it out and put it back: sheets of
    // other paths are aligned at the same time on other workers.
    omr::ScanSession session;
    {
        auto cache = ctx.state.scan_sessions.lock();
        if (!cache) return fail(kSessionCachePoisoned);
        if (!(*cache)->take(path, session)) return fail("scan_extract must run before scan_align");
    }
    auto aligned = omr::align_page(session.grey, args.tmpl("template"));
    if (aligned) {
        session.alignment = omr::Alignment{aligned->transform, aligned->confidence};
        session.located_fiducials = aligned->fiducials;
    }
    // Back in, aligned or not (a decode then says alignment is missing). A session of the same path
    // extracted meanwhile is the newer one and stays; this one is released.
    std::vector<omr::ScanSession> dropped;
    {
        auto cache = ctx.state.scan_sessions.lock();
        if (!cache) return fail(kSessionCachePoisoned);
        if ((*cache)->contains(path)) dropped.push_back(std::move(session));
        else dropped = (*cache)->put(path, std::move(session));
    }
    for (auto& old : dropped) ctx.state.page_buffers.give_back(std::move(old));
    if (!aligned) return aligned.failure();
    return omr::to_json(omr::AlignmentResult{std::move(aligned->fiducials), aligned->confidence});
}

// The prepared blank page of `blank_path` for this template, or null when none can be had.
std::shared_ptr<const omr::BlankReference> obtain_blank_reference(CommandContext& ctx, const std::string& blank_path,
                                                                  const omr::Template& tmpl) {
    return host::obtain_blank_reference(ctx.state.blank_references, blank_path, tmpl);
}

// The blank page for a decode, as `blankPath` asks (null: none).
std::shared_ptr<const omr::BlankReference> blank_for(const Args& args, CommandContext& ctx, const omr::Template& tmpl,
                                                     omr::BlankStatus& status) {
    status = omr::BlankStatus::None;
    auto blank_path = args.opt_text("blankPath");
    if (!blank_path) return nullptr;
    auto blank = obtain_blank_reference(ctx, *blank_path, tmpl);
    status = blank ? omr::BlankStatus::Used : omr::BlankStatus::Failed;
    return blank;
}

// Hands a session's page buffers back to the pool when it goes out of scope, whatever the outcome.
struct Recycle {
    omr::ScanSession& session;
    PageBufferPool& buffers;
    ~Recycle() { buffers.give_back(std::move(session)); }
};

// The whole reading of a page in one call (`extract` true): extracted, aligned and decoded on this
// worker without going through the session cache, failing with the same texts and kinds as the
// three steps do one by one. With `pageCount` the answer also carries `page_count`, the PDF's page
// count (null when it cannot be had: pdf_page_count then says why).
Answer read_whole_page(const Args& args, CommandContext& ctx) {
    const std::string& path = args.text("pdfPath");
    const omr::Template& tmpl = args.tmpl("template");
    PageBufferPool& buffers = ctx.state.page_buffers;
    auto opened = open_session(path, buffers);
    if (!opened) return opened.failure();
    omr::ScanSession session = std::move(*opened);
    Recycle recycle{session, buffers};
    auto aligned = omr::align_page(session.grey, tmpl);
    if (!aligned) return aligned.failure();
    const omr::Alignment alignment{aligned->transform, aligned->confidence};
    session.alignment = alignment;
    session.located_fiducials = aligned->fiducials;
    omr::BlankStatus status;
    auto blank = blank_for(args, ctx, tmpl, status);
    ordered_json answer = omr::to_json(omr::decode_sheet(session, alignment, tmpl, blank.get(), status));
    if (args.opt_boolean("pageCount")) {
        auto count = omr::count_pdf_pages(path);
        answer["page_count"] = count ? ordered_json(*count) : ordered_json(nullptr);
    }
    return answer;
}

Answer scan_decode(const Args& args, CommandContext& ctx) {
    if (args.opt_boolean("extract")) return read_whole_page(args, ctx);
    const std::string& path = args.text("pdfPath");
    const omr::Template& tmpl = args.tmpl("template");
    omr::ScanSession session;
    {
        auto cache = ctx.state.scan_sessions.lock();
        if (!cache) return fail(kSessionCachePoisoned);
        if (!(*cache)->take(path, session)) return fail("scan_extract must run before scan_decode");
    }
    // The session ends with this call, whatever the outcome; its page buffers serve the next sheet.
    Recycle recycle{session, ctx.state.page_buffers};
    if (!session.alignment) return fail("scan_align must run before scan_decode");
    omr::BlankStatus status;
    auto blank = blank_for(args, ctx, tmpl, status);
    return omr::to_json(omr::decode_sheet(session, *session.alignment, tmpl, blank.get(), status));
}

Answer pdf_page_count(const Args& args, CommandContext&) {
    if (auto checked = check_pdf_file(args.text("pdfPath")); !checked) return checked.failure();
    auto count = omr::count_pdf_pages(args.text("pdfPath"));
    if (!count) return count.failure();
    return ordered_json(*count);
}

Answer get_page_preview(const Args& args, CommandContext&) {
    if (auto checked = check_pdf_file(args.text("pdfPath")); !checked) return checked.failure();
    const auto scale = args.opt_number("scale");
    if (scale && !(*scale > 0 && *scale <= 1)) {
        return fail("invalid args `scale` for command `get_page_preview`: expected a number above 0 and at most 1");
    }
    auto page = omr::extract_page_image(args.text("pdfPath"));
    if (!page) return page.failure();
    if (scale && *scale < 1) *page = omr::scaled_page(*page, *scale);
    auto png = omr::encode_png(*page);
    if (!png) return prefixed("failed to encode preview png: ", png.failure());
    return ordered_json(base64_encode(*png));
}

Answer refine_marker_point(const Args& args, CommandContext&) {
    if (auto checked = check_pdf_file(args.text("pdfPath")); !checked) return checked.failure();
    auto page = omr::extract_page_image(args.text("pdfPath"));
    if (!page) return page.failure();
    omr::Image grey;
    omr::convert_to_grey(*page, grey);
    auto hit = omr::locate_marker(grey, args.number("x"), args.number("y"), args.number("searchRadius"));
    if (!hit) return omr::to_json(std::optional<omr::MarkerPoint>{});
    return omr::to_json(std::optional<omr::MarkerPoint>{omr::MarkerPoint{hit->x, hit->y}});
}

}  // namespace

// The scan named by a command must be a regular file within the bound before the PDF library opens
// it: /dev/zero or a FIFO named "x.pdf" would keep the command (and a worker) forever.
Status check_pdf_file(const std::string& path) {
    if (auto regular = refuse_irregular_file(path, kMaxInputFileBytes); !regular) {
        // A device or FIFO stays what it is; a file past the bound is one the reader cannot take.
        const ErrorKind kind =
            regular.error_kind() == ErrorKind::NotARegularFile ? ErrorKind::NotARegularFile : ErrorKind::UnreadablePdf;
        return fail(kind, "failed to load pdf: " + path + ": " + regular.error());
    }
    return ok_status();
}

Command scan_extract_command() {
    keep_freed_page_memory();
    return Command{"scan_extract", {{"pdfPath", ArgType::Path}}, RunsOn::Worker, nullptr, scan_extract};
}

Command scan_align_command() {
    return Command{"scan_align", {{"pdfPath", ArgType::Path}, {"template", ArgType::Template}}, RunsOn::Worker, nullptr,
                   scan_align};
}

Command scan_decode_command() {
    return Command{"scan_decode",
                   {{"pdfPath", ArgType::Path},
                    {"template", ArgType::Template},
                    {"blankPath", ArgType::OptPath},
                    {"extract", ArgType::OptBool},
                    {"pageCount", ArgType::OptBool}},
                   RunsOn::Worker,
                   nullptr,
                   scan_decode};
}

Command pdf_page_count_command() {
    return Command{"pdf_page_count", {{"pdfPath", ArgType::Path}}, RunsOn::Worker, nullptr, pdf_page_count};
}

Command get_page_preview_command() {
    return Command{"get_page_preview", {{"pdfPath", ArgType::Path}, {"scale", ArgType::OptNumber}}, RunsOn::Worker, nullptr, get_page_preview};
}

Command refine_marker_point_command() {
    return Command{"refine_marker_point",
                   {{"pdfPath", ArgType::Path},
                    {"x", ArgType::Number},
                    {"y", ArgType::Number},
                    {"searchRadius", ArgType::Number}},
                   RunsOn::Worker,
                   nullptr,
                   refine_marker_point};
}

}  // namespace lumora::host
