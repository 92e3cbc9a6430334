#include "omr/mask/mask_pdf.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/durable_file.hpp"
#include "omr/mask/band_redact.hpp"
#include "omr/mask/mask_content.hpp"
#include "omr/mask/mask_plan.hpp"
#include "omr/pdf/pdf_page_tree.hpp"

namespace lumora::omr {
namespace {

// One new font object per masked page, named /F1 in the page's resources.
QPDFObjectHandle add_watermark_font(QPDF& pdf) {
    auto font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica-Bold"));
    return pdf.makeIndirectObject(font);
}

// Whether the page object can be changed: it must load and be a dictionary.
Status check_page_object(QPDFObjectHandle& page) {
    try {
        if (!page.isDictionary()) {
            return fail("page object is not a dictionary: object " + page.getObjGen().unparse(' ') + " is " +
                        page.getTypeName());
        }
    } catch (const std::exception& e) {
        return fail(std::string("failed to load page object: ") + e.what());
    }
    return ok_status();
}

// Appends `content` as a further content stream: Contents becomes the array of the page's
// streams followed by the new one, so the new painting lies over the page.
Status append_content(QPDF& pdf, QPDFObjectHandle& page, const std::string& content, const char* what) {
    try {
        QPDFPageObjectHelper(page).addPageContents(pdf.newStream(content), false);
    } catch (const std::exception& e) {
        return fail(std::string("failed to add ") + what + " content: " + e.what());
    }
    return ok_status();
}

Region region_of(const PageBox& box) { return {box.left, box.bottom, box.width, box.height}; }

Status mask_whole_page(QPDF& pdf, QPDFObjectHandle page) {
    const auto box = page_box(page);
    auto font = add_watermark_font(pdf);
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    resources = pdf.makeIndirectObject(resources);
    auto empty = pdf.newStream(std::string());

    if (auto checked = check_page_object(page); !checked) return checked;
    page.replaceKey("/Contents", empty);
    page.replaceKey("/Resources", resources);
    // A thumbnail is a small picture of the former page; it must not survive the masking.
    page.removeKey("/Thumb");

    auto content = watermark_content(region_of(box));
    if (!content) return fail("failed to encode watermark content: " + content.error());
    return append_content(pdf, page, *content, "watermark");
}

// A copy of the page's resources with /F1 added. The page's own resources object may be shared
// with other pages, so it is left as it was.
QPDFObjectHandle resources_with_watermark_font(QPDFObjectHandle page, QPDFObjectHandle font) {
    auto source = QPDFObjectHandle::newNull();
    try {
        source = effective_resources(page);
    } catch (const std::exception&) {
        // An unreadable page dictionary counts as one without resources.
    }
    auto copy = source.isDictionary() ? source.shallowCopy() : QPDFObjectHandle::newDictionary();
    auto fonts = copy.getKey("/Font");
    fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    copy.replaceKey("/Font", fonts);
    return copy;
}

Status mask_band(QPDF& pdf, QPDFObjectHandle page, const PageMask& mask, std::size_t page_number) {
    const auto band = band_area(region_of(page_box(page)), mask.band_fraction, mask.band_position);
    auto font = add_watermark_font(pdf);
    auto own_resources = resources_with_watermark_font(page, font);

    if (auto checked = check_page_object(page); !checked) return checked;
    // The paint alone would leave the identity readable in the page's images: clear it there too.
    if (auto redacted = redact_band_images(page, own_resources, band); !redacted) {
        return fail("failed to redact band on page " + std::to_string(page_number) + ": " + redacted.error());
    }
    page.replaceKey("/Resources", pdf.makeIndirectObject(own_resources));
    // A thumbnail is a small picture of the whole page, band included.
    page.removeKey("/Thumb");

    auto content = band_content(band);
    if (!content) return fail("failed to encode mask content: " + content.error());
    return append_content(pdf, page, *content, "mask");
}

Status apply_plan(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const std::vector<PageMask>& plan) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Status done = ok_status();
        try {
            switch (plan[i].action) {
                case PageAction::Keep: continue;
                case PageAction::Whole: done = mask_whole_page(pdf, pages[i]); break;
                case PageAction::Band: done = mask_band(pdf, pages[i], plan[i], i + 1); break;
            }
        } catch (const std::exception& e) {
            // The library reads objects lazily; a damaged one can fail to load while the page is changed.
            done = fail(std::string("failed to load page object: ") + e.what());
        }
        if (!done) return done;
    }
    return ok_status();
}

// Writes the document to a fresh temporary file beside `output` (made for this user only; the host
// widens it for a shared output folder), flushes it to disk and renames it to `output`. Two
// maskings of the same item at once each write their own file, and whichever renames last wins
// with a complete copy. On failure the temporary file is removed and `output` is untouched.
Status save_replacing(QPDF& pdf, const std::string& output) {
    const auto write_document = [&pdf, &output](int fd) -> Status {
        // The writer's stream closes its own descriptor; the one given stays open for the flush.
        std::FILE* file = ::fdopen(::dup(fd), "wb");
        if (!file) return system_failure(errno);
        try {
            QPDFWriter writer(pdf, output.c_str(), file, false);
            // Streams are written as they are held: the pages' images keep their own encoding (the
            // band pages' cleared images were encoded in their own form before).
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(false);
            writer.write();
        } catch (const std::exception& e) {
            std::fclose(file);
            return fail(e.what());
        }
        const bool flushed = std::fflush(file) == 0;
        const int flush_errno = errno;
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed) return system_failure(flushed ? errno : flush_errno);
        return ok_status();
    };
    return replace_file_with(output, 0600, write_document, output + ".XXXXXX.tmp");
}

}  // namespace

Status write_masked_pdf(const std::string& source, const std::string& output, const MaskRequest& request) {
    QPDF pdf;
    std::vector<QPDFObjectHandle> pages;
    try {
        // The library repairs what it can of a damaged file; its warnings are not ours to print.
        pdf.setSuppressWarnings(true);
        pdf.processFile(source.c_str());
        pages = pdf.getAllPages();
    } catch (const std::exception& e) {
        return fail(std::string("failed to load pdf: ") + e.what());
    }

    const auto plan = plan_page_masks(pages.size(), request.pages_to_mask, request.total_sheets, request.b_copy);
    if (auto applied = apply_plan(pdf, pages, plan); !applied) return applied;

    if (auto saved = save_replacing(pdf, output); !saved) return fail("failed to save masked pdf: " + saved.error());
    return ok_status();
}

}  // namespace lumora::omr
