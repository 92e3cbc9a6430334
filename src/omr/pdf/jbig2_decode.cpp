#include "omr/pdf/jbig2_decode.hpp"

#include "omr/pdf/jbig2_segments.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <jbig2.h>
}

namespace lumora::omr {
namespace {

// jbig2dec's memory, counted: a stream whose segments claim an enormous page or region is refused
// when the decoder asks for more than any page the engine accepts could need. What it allocates
// over the whole decode is counted too: every symbol and every refined instance is a fresh bitmap
// that costs decoding work in proportion to its size, so that total bounds the work as well.
struct CountingAllocator {
    Jbig2Allocator base{&CountingAllocator::alloc, &CountingAllocator::release, &CountingAllocator::resize};
    std::size_t used = 0;
    std::size_t limit = 0;
    std::size_t allocated = 0;
    std::size_t allocated_limit = 0;

    bool take(std::size_t size) {
        if (size > allocated_limit - allocated) return false;
        allocated += size;
        return true;
    }

    // Each block carries its size in front, so that freeing can count it back.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);

    static void* alloc(Jbig2Allocator* a, std::size_t size) {
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        if (size > self->limit || self->used + size > self->limit || !self->take(size)) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        self->used += size;
        return block + kHeader;
    }
    static void release(Jbig2Allocator* a, void* p) {
        if (!p) return;
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        auto* block = static_cast<unsigned char*>(p) - kHeader;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self->used -= size;
        std::free(block);
    }
    static void* resize(Jbig2Allocator* a, void* p, std::size_t size) {
        if (!p) return alloc(a, size);
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        auto* block = static_cast<unsigned char*>(p) - kHeader;
        std::size_t old = 0;
        std::memcpy(&old, block, sizeof old);
        if (size > self->limit || self->used - old + size > self->limit) return nullptr;
        if (size > old && !self->take(size - old)) return nullptr;
        auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
        if (!grown) return nullptr;
        std::memcpy(grown, &size, sizeof size);
        self->used = self->used - old + size;
        return grown + kHeader;
    }
};
static_assert(offsetof(CountingAllocator, base) == 0);

// The first fatal message jbig2dec gives (its warnings are about damage it has repaired).
void note_error(void* data, const char* message, Jbig2Severity severity, std::uint32_t) {
    auto* first = static_cast<std::string*>(data);
    if (severity == JBIG2_SEVERITY_FATAL && first->empty() && message) *first = message;
}

struct ContextCloser {
    void operator()(Jbig2Ctx* ctx) const { jbig2_ctx_free(ctx); }
};
using Context = std::unique_ptr<Jbig2Ctx, ContextCloser>;

}  // namespace

Status decode_jbig2(const std::uint8_t* data, std::size_t size, const std::string& globals, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>& out) {
    const std::size_t stride = (std::size_t(width) + 7) / 8;
    CountingAllocator allocator;
    // The page itself, its regions and symbol dictionaries: a few times the page's own size at
    // once, and twice that over the whole decode (a real stream allocates two or three pages' worth).
    const std::size_t page_bytes = stride * height;
    allocator.limit = std::max<std::size_t>(8 * page_bytes, 2u << 20);
    allocator.allocated_limit = std::max<std::size_t>(16 * page_bytes, 8u << 20);
    std::string message;
    const auto failed = [&](const char* what) { return fail(message.empty() ? std::string(what) : message); };

    const auto* global_bytes = reinterpret_cast<const std::uint8_t*>(globals.data());
    if (Status checked = check_jbig2_segments(global_bytes, globals.size(), width, height); !checked.ok()) {
        return fail("the global segments are refused: " + checked.error());
    }
    if (Status checked = check_jbig2_segments(data, size, width, height); !checked.ok()) {
        return fail("the data is refused: " + checked.error());
    }

    Jbig2GlobalCtx* global_ctx = nullptr;
    if (!globals.empty()) {
        Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, note_error, &message);
        if (!ctx) return fail("cannot start the JBIG2 decoder");
        if (jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(globals.data()), globals.size()) < 0) {
            jbig2_ctx_free(ctx);
            return failed("the global segments cannot be decoded");
        }
        global_ctx = jbig2_make_global_ctx(ctx);  // takes the context over
    }
    struct GlobalCloser {
        Jbig2GlobalCtx* ctx;
        ~GlobalCloser() {
            if (ctx) jbig2_global_ctx_free(ctx);
        }
    } global_closer{global_ctx};

    Context ctx(jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, global_ctx, note_error, &message));
    if (!ctx) return fail("cannot start the JBIG2 decoder");
    if (jbig2_data_in(ctx.get(), data, size) < 0) return failed("the data cannot be decoded");
    // Embedded streams may leave out the end-of-page segment.
    jbig2_complete_page(ctx.get());
    Jbig2Image* page = jbig2_page_out(ctx.get());
    if (!page) return failed("the data holds no page");
    struct PageReleaser {
        Jbig2Ctx* ctx;
        Jbig2Image* page;
        ~PageReleaser() { jbig2_release_page(ctx, page); }
    } releaser{ctx.get(), page};
    if (!message.empty()) return fail(message);
    if (page->width != width || page->height != height) {
        return fail("the page is " + std::to_string(page->width) + "x" + std::to_string(page->height) +
                    " pixels, the image " + std::to_string(width) + "x" + std::to_string(height));
    }
    out.resize(stride * height);
    // JBIG2 codes black as 1; the PDF filter yields black as 0.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = page->data + std::size_t(y) * page->stride;
        std::uint8_t* to = out.data() + std::size_t(y) * stride;
        for (std::size_t i = 0; i < stride; ++i) to[i] = std::uint8_t(~from[i]);
    }
    return ok_status();
}

}  // namespace lumora::omr
