// SPDX-License-Identifier: GPL-3.0-or-later
// A small image in one of the four layouts the plug-in saves, with any save
// settings in range, through encode_image and back through decode_image.
// Both are given valid input, so every failure and every crash, in our code
// or in jxrlib, is a fault of the plug-in. Lossless settings must give the
// pixels back exactly; the source buffer ends at an inaccessible page, so an
// encoder that reads past it is caught, and it must come back unchanged.
// POSIX headers first: jxrlib's annotation macros break them when they come later.
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

#include "alloc_guard.h"
#include "core/decode/decode_testing.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/settings/save_vals.h"

#include "fuzz_check.h"

namespace {


std::string g_dir;
std::string g_path;
long g_page = 4096;

// The inaccessible page after the source pixels, and the handler that names
// a fault there (any other fault goes on to the sanitizer's handler).
U8* g_fence = nullptr;
struct sigaction g_previous;

void on_segv(int sig, siginfo_t* info, void* context) {
    const U8* at = static_cast<const U8*>(info->si_addr);
    if (g_fence != nullptr && at >= g_fence && at < g_fence + g_page) {
        const char text[] = "==ERROR: JXR-FUZZ-GUARD: read past the end of the pixels given to encode_image\n";
        (void)!write(2, text, sizeof text - 1);
        __sanitizer_print_stack_trace();
        const char summary[] = "SUMMARY: JXR-FUZZ-GUARD: read past the end of the pixels given to encode_image\n";
        (void)!write(2, summary, sizeof summary - 1);
        _exit(1);
    }
    if (g_previous.sa_flags & SA_SIGINFO)
        g_previous.sa_sigaction(sig, info, context);
    else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN)
        g_previous.sa_handler(sig);
    else
        std::abort();
}

// `size` bytes that end right before an inaccessible page.
struct FencedBuffer {
    explicit FencedBuffer(std::size_t size) {
        const std::size_t pages = (size + static_cast<std::size_t>(g_page) - 1) / g_page + 1;
        length = (pages + 1) * static_cast<std::size_t>(g_page);
        void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        CHECK(m != MAP_FAILED);
        map = static_cast<U8*>(m);
        g_fence = map + pages * g_page;
        CHECK(mprotect(g_fence, static_cast<std::size_t>(g_page), PROT_NONE) == 0);
        data = g_fence - size;
    }
    ~FencedBuffer() {
        g_fence = nullptr;
        munmap(map, length);
    }
    U8* map = nullptr;
    std::size_t length = 0;
    U8* data = nullptr;
};

struct Layout {
    const PKPixelFormatGUID* format;
    U32 bytes_per_pixel;  // 0: packed bilevel rows
};

const Layout kLayouts[] = {{&GUID_PKPixelFormat32bppRGBA, 4},
                           {&GUID_PKPixelFormat24bppRGB, 3},
                           {&GUID_PKPixelFormat8bppGray, 1},
                           {&GUID_PKPixelFormatBlackWhite, 0}};

void silent(const gchar*, GLogLevelFlags level, const gchar* text, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::fprintf(stderr, "glib: %s\n", text);
        fuzz_fail("glib warning or critical");
    }
}

int files_in_dir() {
    int n = 0;
    DIR* d = opendir(g_dir.c_str());
    CHECK(d != nullptr);
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    closedir(d);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_page = sysconf(_SC_PAGESIZE);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (base ? base : "/tmp");
    pattern += "/jxr-fuzz-roundtrip.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    CHECK(mkdtemp(name.data()) != nullptr);
    g_dir = name.data();
    g_path = g_dir + "/image.jxr";
    g_log_set_default_handler(silent, nullptr);

    struct sigaction sa = {};
    sa.sa_sigaction = on_segv;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    CHECK(sigaction(SIGSEGV, &sa, &g_previous) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const Layout& layout = kLayouts[fdp.ConsumeIntegralInRange<int>(0, 3)];
    const bool bilevel = layout.bytes_per_pixel == 0;
    // Mostly small; now and then wide or tall enough for two tiles of 256.
    const bool big = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
    const I32 width = fdp.ConsumeIntegralInRange<I32>(1, big ? 300 : 40);
    const I32 height = fdp.ConsumeIntegralInRange<I32>(1, big ? 300 : 40);
    const JxrSaveVals vals{fdp.ConsumeIntegralInRange<int32_t>(0, 100),
                           fdp.ConsumeIntegralInRange<int32_t>(0, 100),
                           fdp.ConsumeIntegralInRange<int32_t>(0, 3),
                           fdp.ConsumeIntegralInRange<int32_t>(0, 3),
                           fdp.ConsumeIntegralInRange<int32_t>(0, 3)};
    const int polarity = bilevel && fdp.ConsumeBool() ? 1 : 0;
    const U32 padding = fdp.ConsumeIntegralInRange<U32>(0, 9);
    const Float kResolutions[] = {72.0f, 96.0f, 300.0f, 0.5f, 2400.0f};
    const Float xres = kResolutions[fdp.ConsumeIntegralInRange<int>(0, 4)];
    const Float yres = kResolutions[fdp.ConsumeIntegralInRange<int>(0, 4)];
    const std::vector<U8> bytes = fdp.ConsumeRemainingBytes<U8>();
    auto byte_at = [&](std::size_t i) {
        return bytes.empty() ? static_cast<U8>(i * 37 + 11) : static_cast<U8>(bytes[i % bytes.size()] + i / bytes.size());
    };

    // The image as the host hands it over (one byte per bilevel pixel) ...
    const U32 bpp = bilevel ? 1 : layout.bytes_per_pixel;
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    std::vector<U8> image(row * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = bilevel ? byte_at(i) & 1 : byte_at(i);

    // ... and as encode_image takes it, at a stride of `padding` spare bytes.
    std::vector<U8> rows = image;
    std::size_t stored_row = row;
    if (bilevel) {
        pack_bilevel(rows.data(), static_cast<U32>(width), static_cast<U32>(height));
        stored_row = (static_cast<std::size_t>(width) + 7) / 8;
    }
    const std::size_t stride = stored_row + padding;
    const std::size_t total = stride * static_cast<std::size_t>(height - 1) + stored_row;
    FencedBuffer source(total);
    for (I32 y = 0; y < height; ++y) {
        U8* dst = source.data + static_cast<std::size_t>(y) * stride;
        std::memcpy(dst, rows.data() + static_cast<std::size_t>(y) * stored_row, stored_row);
        if (y + 1 < height) std::memset(dst + stored_row, 0xEE, padding);
    }
    const std::vector<U8> before(source.data, source.data + total);

    ::unlink(g_path.c_str());
    const std::size_t live = guard_live_blocks();
    EncodeRequest request = encode_request(g_path.c_str(), *layout.format, width, height,
                                           static_cast<U32>(stride), source.data);
    request.xres = xres;
    request.yres = yres;
    request.polarity = polarity;
    request.settings = vals;
    const Error encoded = encode_image(request);
    CHECK(std::memcmp(before.data(), source.data, total) == 0);
    CHECK(guard_live_blocks() == live);

    // Settings that jxrlib's encoder takes for every size: lossless 4:4:4
    // (or grey), without two-level overlap at widths of 16 and less.
    const bool grey = bilevel || layout.bytes_per_pixel == 1;
    const bool exact = vals.quality == 100 && (grey || vals.subsampling == 3) &&
                       (layout.bytes_per_pixel != 4 || vals.alpha_quality == 100);
    if (exact) CHECK(!encoded.failed());
    if (encoded.failed()) {
        // Nothing left behind: neither the target nor a temporary file.
        CHECK(files_in_dir() == 0);
        return 0;
    }
    CHECK(files_in_dir() == 1);

    I32 w = 0, h = 0;
    Float xr = 0, yr = 0;
    PKPixelFormatGUID format = {};
    int black_white = -1;
    U8* pixels = nullptr;
    const Error decoded =
        decode_image(g_path.c_str(), &w, &h, &xr, &yr, &format, &black_white, &pixels);
    CHECK(!decoded.failed());
    CHECK(w == width && h == height);
    CHECK(IsEqualGUID(format, *layout.format));
    CHECK(xr == xres && yr == yres);
    if (bilevel) CHECK(black_white == polarity);
    guard_check(pixels);
    if (exact) CHECK(std::memcmp(pixels, image.data(), image.size()) == 0);
    void* v = pixels;
    PKFreeAligned(&v);
    CHECK(guard_live_blocks() == live);
    ::unlink(g_path.c_str());
    return 0;
}
