// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged, truncated and oversized files. Each decode runs in a child
// process: jxrlib may end the process on some damage, and it leaks its
// codec context when decoding fails halfway, which is nothing a caller can
// free. What the child saw comes back through a pipe.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/decode.h"
#if JXR_SANDBOX
#include "core/sandbox/sandbox.h"
#endif

namespace {

struct Report {
    ErrorCode err;
    I32 width;
    I32 height;
    int has_pixels;
    int has_message;
    int notices;     // how often the decode told that it loses bits
    int other_logs;  // the decode itself logs nothing
    U32 pixel_bytes;  // how many of `first_bytes` are set
    U8 first_bytes[64];
};

// What a child reported, and whether it died first.
template <typename T>
struct ChildOutcome {
    bool reported = false;
    bool crashed = false;
    int signal = 0;
    T report = {};
};
using Outcome = ChildOutcome<Report>;

// Runs `f` in a forked child, which hands its result back through a pipe.
template <typename T, typename F>
ChildOutcome<T> in_child(F f) {
    ChildOutcome<T> outcome;
    int fds[2];
    if (pipe(fds) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const T r = f();
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return outcome;
    }
    const ssize_t got = read(fds[0], &outcome.report, sizeof outcome.report);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.reported = got == static_cast<ssize_t>(sizeof outcome.report);
    outcome.crashed = WIFSIGNALED(status);
    outcome.signal = outcome.crashed ? WTERMSIG(status) : 0;
    return outcome;
}

void count_log(const gchar*, GLogLevelFlags, const gchar*, gpointer data) {
    ++static_cast<Report*>(data)->other_logs;
}

// A preview of this size goes through the reduced decoding of the 20 x 20
// files below (at 1/2), with every refusal of the full load.
constexpr U32 kPreviewSize = 10;

// `preview`: decoded as a thumbnail of kPreviewSize instead of a full load.
Outcome decode_in_child(const std::string& path, bool preview) {
    return in_child<Report>([&] {
        Report r = {};
        g_log_set_default_handler(count_log, &r);
        DecodeOptions preview_options;
        preview_options.thumbnail_size = kPreviewSize;
        const DecodedFile d = preview ? decode_file(path, preview_options) : decode_file(path);
        r.notices = count_lost_bit_depth(path, preview ? preview_options : DecodeOptions{});
        r.err = d.err;
        r.width = d.width;
        r.height = d.height;
        r.has_pixels = d.has_pixels;
        r.has_message = d.has_message;
        r.pixel_bytes = static_cast<U32>(std::min(d.pixels.size(), sizeof r.first_bytes));
        if (r.pixel_bytes > 0) std::memcpy(r.first_bytes, d.pixels.data(), r.pixel_bytes);
        return r;
    });
}

using Bytes = std::vector<U8>;

std::size_t codestream_start(const Bytes& f) { return codestream_offset(f); }

class Damaged : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        // 48bppRGB: a narrowing conversion, so the notice tells how far
        // decoding got before it failed.
        ASSERT_NO_FATAL_FAILURE(
            fixture_bytes("good.jxr", GUID_PKPixelFormat48bppRGB, 20, 20, &good));
        ASSERT_GT(codestream_start(good), 0u);
    }
    // Writes a `width` x `height` fixture of `format` as `name` and reads it back.
    void fixture_bytes(const std::string& name, const PKPixelFormatGUID& format, I32 width,
                       I32 height, Bytes* bytes) {
        FixtureSpec spec;
        spec.format = format;
        spec.width = width;
        spec.height = height;
        ASSERT_EQ(write_fixture(dir.file(name), spec), WMP_errSuccess);
        ASSERT_TRUE(read_file_bytes(dir.file(name), bytes));
    }
    Outcome run(const Bytes& bytes, bool preview = false) {
        std::string path = dir.file("damaged.jxr");
        EXPECT_TRUE(write_file_bytes(path, bytes));
        return decode_in_child(path, preview);
    }
    ScratchDir dir;
    Bytes good;
};

enum class Result {
    Fails,            // error before any pixel is decoded, nothing logged
    FailsAfterNotice, // header read, the notice logged, decoding failed
    Survives,         // any result, as long as nothing crashes
    TruncatedFile,    // a read error before any pixel is decoded, nothing logged
};

struct DamageCase {
    const char* name;
    std::function<void(Bytes*)> damage;
    Result result;
};

// gtest would otherwise print these records byte by byte, padding included.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void truncate_to(Bytes* f, std::size_t n) { f->resize(std::min(n, f->size())); }

const DamageCase kDamage[] = {
    {"HeaderOnly", [](Bytes* f) { truncate_to(f, 8); }, Result::Fails},
    {"InsideDirectory", [](Bytes* f) { truncate_to(f, 60); }, Result::Fails},
    {"ContainerOnly", [](Bytes* f) { truncate_to(f, codestream_start(*f)); }, Result::Fails},
    // A file cut short is refused before decoding: jxrlib itself would
    // invent the missing data and report success.
    {"CodestreamHeaderOnly", [](Bytes* f) { truncate_to(f, codestream_start(*f) + 16); },
     Result::TruncatedFile},
    {"HalfTheData", [](Bytes* f) { truncate_to(f, f->size() / 2); }, Result::TruncatedFile},
    {"LastByteMissing", [](Bytes* f) { truncate_to(f, f->size() - 1); }, Result::TruncatedFile},
    {"ContainerVersion", [](Bytes* f) { (*f)[3] = 2; }, Result::Fails},
    {"DirectoryBeyondEnd", [](Bytes* f) { (*f)[5] = 0x7F; }, Result::Fails},
    {"HugeEntryCount",
     [](Bytes* f) {
         const std::size_t ifd = (*f)[4] | (*f)[5] << 8;
         (*f)[ifd] = (*f)[ifd + 1] = 0xFF;
     },
     Result::Fails},
    {"CodestreamBeyondEnd",
     [](Bytes* f) { (*f)[container_value_offset(*f, WMP_tagImageOffset) + 2] = 0x7F; },
     Result::Fails},
    {"CodestreamSignature", [](Bytes* f) { (*f)[codestream_start(*f)] = 'X'; }, Result::Fails},
    // The codestream's own format must agree with the container's, which
    // sizes the buffer: refused before anything is decoded.
    {"OutputColourFormat", [](Bytes* f) { (*f)[codestream_start(*f) + 11] = 0xF1; },
     Result::Fails},
    {"ContainerSaysGreyCodestreamRgb",
     [](Bytes* f) { patch_pixel_format(f, GUID_PKPixelFormat8bppGray); }, Result::Fails},
    {"ContainerSaysRgbaCodestreamRgb",
     [](Bytes* f) { patch_pixel_format(f, GUID_PKPixelFormat32bppBGRA); }, Result::Fails},
    {"DataAllOnes",
     [](Bytes* f) { std::fill(f->begin() + static_cast<std::ptrdiff_t>(codestream_start(*f) + 40), f->end(), 0xFF); },
     Result::Survives},
    {"DataAllZeros",
     [](Bytes* f) { std::fill(f->begin() + static_cast<std::ptrdiff_t>(codestream_start(*f) + 40), f->end(), 0x00); },
     Result::Survives},
};

class Damage : public Damaged,
               public ::testing::WithParamInterface<std::tuple<DamageCase, bool>> {};

TEST_P(Damage, NeverCrashesAndFailsCleanly) {
    const DamageCase& c = std::get<0>(GetParam());
    const bool preview = std::get<1>(GetParam());
    Bytes bytes = good;
    c.damage(&bytes);
    Outcome o = run(bytes, preview);
    ASSERT_FALSE(o.crashed) << "signal " << o.signal;
    ASSERT_TRUE(o.reported);
    const Report& r = o.report;
    EXPECT_EQ(r.other_logs, 0);
    EXPECT_FALSE(r.has_message);
    if (r.err != ErrorCode::None) {
        EXPECT_FALSE(r.has_pixels);
        EXPECT_NE(r.err, ErrorCode::OutOfMemory);
    } else {
        EXPECT_TRUE(r.has_pixels);
    }
    switch (c.result) {
        case Result::Fails:
            EXPECT_TRUE(r.err != ErrorCode::None);
            EXPECT_EQ(r.notices, 0);
            break;
        case Result::FailsAfterNotice:
            EXPECT_TRUE(r.err != ErrorCode::None);
            // A preview never tells about bit depth.
            EXPECT_EQ(r.notices, preview ? 0 : 1);
            break;
        case Result::TruncatedFile:
            EXPECT_EQ(r.err, ErrorCode::FileIO);
            EXPECT_EQ(r.notices, 0);
            break;
        case Result::Survives:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Damage,
                         ::testing::Combine(::testing::ValuesIn(kDamage), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<DamageCase, bool>>& i) {
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) ? "_preview" : "");
                         });

TEST_F(Damaged, DamagedPixelFormatIsRefusedWithItsGuid) {
    Bytes bytes = good;
    const std::size_t at = container_value_offset(bytes, WMP_tagPixelFormat);
    ASSERT_NE(at, 0u);
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xFF;
    std::string path = dir.file("damaged.jxr");
    ASSERT_TRUE(write_file_bytes(path, bytes));
    const DecodedFile d = decode_file(path);
    EXPECT_EQ(d.err, ErrorCode::UnsupportedFormat);
    EXPECT_FALSE(d.has_pixels);
    ASSERT_TRUE(d.has_message);
    EXPECT_EQ(d.message,
              "Image has an unsupported pixel format (6FDDFFFF-4E03-4BFE-B1853D77768DC915).");
}

// The alpha plane comes last in jxrlib's files, and jxrlib records its byte
// count as the file's length: a file that lost its last bytes is still
// noticed, and an intact one still decodes.
TEST_F(Damaged, AlphaPlaneCutShortIsAReadError) {
    Bytes bytes;
    ASSERT_NO_FATAL_FAILURE(fixture_bytes("rgba.jxr", GUID_PKPixelFormat32bppRGBA, 20, 20, &bytes));
    Outcome whole = run(bytes);
    ASSERT_TRUE(whole.reported);
    EXPECT_EQ(whole.report.err, ErrorCode::None);
    truncate_to(&bytes, bytes.size() - 1);
    Outcome cut = run(bytes);
    ASSERT_FALSE(cut.crashed) << "signal " << cut.signal;
    ASSERT_TRUE(cut.reported);
    EXPECT_EQ(cut.report.err, ErrorCode::FileIO);
    EXPECT_FALSE(cut.report.has_pixels);
}

// A planar alpha channel is a second codestream with a header of its own,
// which jxrlib decodes by into the buffer sized for the image: one of
// another depth wrote past it. Refused before anything is decoded.
TEST_F(Damaged, AlphaPlaneOfAnotherDepthIsRefused) {
    struct Row {
        const PKPixelFormatGUID* format;
        U8 depth;  // written into the alpha plane's header
    } rows[] = {{&GUID_PKPixelFormat64bppRGBA, 5 /* 32-bit */},
                {&GUID_PKPixelFormat64bppRGBA, 1 /* 8-bit */},
                {&GUID_PKPixelFormat64bppPRGBA, 5},
                {&GUID_PKPixelFormat32bppRGBA, 2 /* 16-bit */}};
    for (const Row& row : rows) {
        Bytes bytes;
        ASSERT_NO_FATAL_FAILURE(fixture_bytes("alpha.jxr", *row.format, 4, 3, &bytes));
        const std::string signature = "WMPHOTO";
        const auto first = std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end());
        ASSERT_NE(first, bytes.end());
        const auto alpha = std::search(first + 1, bytes.end(), signature.begin(), signature.end());
        ASSERT_NE(alpha, bytes.end()) << "no alpha plane";
        U8& field = *(alpha + 11);
        field = static_cast<U8>((field & 0xF0) | row.depth);
        for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
            ASSERT_TRUE(write_file_bytes(dir.file("damaged.jxr"), bytes));
            const DecodedFile d = decode_file(dir.file("damaged.jxr"), depth);
            EXPECT_TRUE(d.err != ErrorCode::None) << "depth " << int{row.depth};
            EXPECT_FALSE(d.has_pixels);
        }
    }
}

// jxrlib's metadata parser asserts on a string that is not ASCII ending in
// NUL; such entries are hidden from it, and the file opens without them.
TEST_F(Damaged, MalformedCameraModelIsLeftOutAndThePixelsLoad) {
    FixtureSpec spec;
    spec.camera_model = "Model 123";
    ASSERT_EQ(write_fixture(dir.file("meta.jxr"), spec), WMP_errSuccess);
    Bytes bytes;
    ASSERT_TRUE(read_file_bytes(dir.file("meta.jxr"), &bytes));
    Outcome intact = run(bytes);
    ASSERT_TRUE(intact.reported);
    EXPECT_EQ(intact.report.err, ErrorCode::None);

    const std::size_t at = container_value_offset(bytes, WMP_tagCameraModel);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 10), std::string("Model 123\0", 10));
    struct Case {
        const char* name;
        std::function<void(Bytes*)> damage;
    };
    const Case cases[] = {
        {"no NUL", [&](Bytes* f) { (*f)[at + 9] = 'X'; }},
        {"type BYTE", [&](Bytes* f) {
             // The directory entry's type field: find the entry whose value sits at `at`.
             for (std::size_t i = 0; i + 12 <= f->size(); ++i) {
                 const U8* e = f->data() + i;
                 if (e[0] == (WMP_tagCameraModel & 0xFF) && e[1] == (WMP_tagCameraModel >> 8) &&
                     e[2] == WMP_typASCII) {
                     (*f)[i + 2] = WMP_typBYTE;
                     return;
                 }
             }
         }},
        {"value past the end", [&](Bytes* f) {
             for (std::size_t i = 0; i + 12 <= f->size(); ++i) {
                 const U8* e = f->data() + i;
                 if (e[0] == (WMP_tagCameraModel & 0xFF) && e[1] == (WMP_tagCameraModel >> 8) &&
                     e[2] == WMP_typASCII) {
                     (*f)[i + 7] = 0x7F;  // a count of about 2 GB
                     return;
                 }
             }
         }},
    };
    for (const Case& c : cases) {
        Bytes damaged = bytes;
        c.damage(&damaged);
        ASSERT_NE(damaged, bytes) << c.name;
        Outcome o = run(damaged);
        ASSERT_FALSE(o.crashed) << c.name << ": signal " << o.signal;
        ASSERT_TRUE(o.reported) << c.name;
        EXPECT_EQ(o.report.err, ErrorCode::None) << c.name;
        EXPECT_TRUE(o.report.has_pixels) << c.name;
        EXPECT_FALSE(o.report.has_message) << c.name;
        EXPECT_EQ(o.report.width, intact.report.width) << c.name;
        EXPECT_EQ(std::memcmp(o.report.first_bytes, intact.report.first_bytes,
                              sizeof o.report.first_bytes), 0) << c.name;
    }
}

// jxrlib asserts on a container orientation of 8 or more; such files are
// refused before its decoder reads them.
TEST_F(Damaged, OrientationOutOfRangeIsRefusedWithoutAbort) {
    const std::size_t at = container_value_offset(good, WMP_tagTransformation);
    ASSERT_NE(at, 0u);
    for (U32 value : {8u, 9u, 0xFFu, 0x100u, 0x80000000u}) {
      for (bool preview : {false, true}) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<U8>(value >> (8 * i));
        Outcome o = run(bytes, preview);
        ASSERT_FALSE(o.crashed) << "value " << value << " signal " << o.signal;
        ASSERT_TRUE(o.reported);
        EXPECT_EQ(o.report.err, ErrorCode::UnsupportedFormat) << value << " preview " << preview;
        EXPECT_FALSE(o.report.has_pixels);
        EXPECT_FALSE(o.report.has_message);
        EXPECT_EQ(o.report.notices, 0);
      }
    }
}

// --- Declared sizes that no buffer can hold ---------------------------------

class Oversized : public Damaged {
protected:
    Bytes sized(const PKPixelFormatGUID& format, U32 width, U32 height) {
        Bytes bytes;
        fixture_bytes("small.jxr", format, 5, 3, &bytes);
        EXPECT_TRUE(rewrite_coded_size(&bytes, width, height));
        return bytes;
    }
};

// The rewrite itself changes nothing but the declared size.
TEST_F(Oversized, RewrittenHeaderOfTheSameSizeStillDecodes) {
    Outcome o = run(sized(GUID_PKPixelFormat24bppRGB, 5, 3));
    ASSERT_TRUE(o.reported);
    EXPECT_EQ(o.report.err, ErrorCode::None);
    EXPECT_EQ(o.report.width, 5);
    EXPECT_EQ(o.report.height, 3);
    ASSERT_EQ(o.report.pixel_bytes, 45u);
    EXPECT_EQ(std::vector<U8>(o.report.first_bytes, o.report.first_bytes + 45),
              fixture_pixels(GUID_PKPixelFormat24bppRGB, 5, 3));
}

struct SizeCase {
    const char* name;
    const PKPixelFormatGUID* format;
    U32 width;
    U32 height;
    bool refused_by_jxrlib;  // jxrlib's own check comes first, with its own code
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeGuard : public Oversized,
                  public ::testing::WithParamInterface<std::tuple<SizeCase, bool>> {};

// A preview checks the full size too: it is refused as the full load is.
TEST_P(SizeGuard, IsOutOfMemoryBeforeAnyAllocation) {
    const SizeCase& c = std::get<0>(GetParam());
    Outcome o = run(sized(*c.format, c.width, c.height), std::get<1>(GetParam()));
    ASSERT_FALSE(o.crashed) << "signal " << o.signal;
    ASSERT_TRUE(o.reported);
    if (c.refused_by_jxrlib)
        EXPECT_TRUE(o.report.err != ErrorCode::None);
    else
        EXPECT_EQ(o.report.err, ErrorCode::OutOfMemory);
    EXPECT_FALSE(o.report.has_pixels);
    EXPECT_FALSE(o.report.has_message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeGuard,
    ::testing::Combine(::testing::Values(
        // 2^30 x 2^30 pixels of 16 bytes: height x stride is 2^64, which
        // would wrap to 0; the 16 GiB row is already more than Copy's
        // stride can say.
        SizeCase{"WrapsToZero", &GUID_PKPixelFormat128bppRGBFloat, 1u << 30, 1u << 30, false},
        // A row of more than 4 GiB, more than Copy's stride can say.
        SizeCase{"RowBeyondStride", &GUID_PKPixelFormat24bppRGB, 0x7FFFFFFFu, 2, false},
        // Representable (4.6e18 bytes) but more than any allocator gives.
        SizeCase{"LargestSquare", &GUID_PKPixelFormat8bppGray, 0x7FFFFFFFu, 0x7FFFFFFFu, false},
        // 2^31 comes back from jxrlib's GetSize as negative.
        SizeCase{"WidthNegative", &GUID_PKPixelFormat8bppGray, 0x80000000u, 2, false},
        SizeCase{"HeightNegative", &GUID_PKPixelFormat8bppGray, 2, 0x80000000u, false},
        // 2^32, which would be 0 in GetSize's I32: jxrlib refuses it itself.
        SizeCase{"WidthWrapsToZero", &GUID_PKPixelFormat8bppGray, 0u, 2, true}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SizeCase, bool>>& i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_preview" : "");
    });

// --- What the full-precision and preview loads say about a refused file -----

struct Explained {
    bool reported = false;
    ErrorCode err = ErrorCode::None;
    char message[512] = {};
};

using DecodeFunction = Error (*)(const char*, const DecodeOptions&, DecodedImage*);

Explained explain(DecodeFunction decode, const std::string& path, bool preview) {
    Explained e;
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    options.explain_failure = true;
    if (preview) options.thumbnail_size = kPreviewSize;
    DecodedImage image;
    const Error error = decode(path.c_str(), options, &image);
    e.err = error.code;
    e.reported = true;
    g_strlcpy(e.message, error.cause.c_str(), sizeof e.message);
    return e;
}

// In a child of its own, as above: jxrlib leaks what it had when it fails.
Explained explain_in_child(const std::string& path, bool preview) {
    return in_child<Explained>([&] {
        g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                                  nullptr);
        return explain(decode_jxr_in_process, path, preview);
    }).report;
}

U32 le32_at(const Bytes& f, std::size_t at) {
    return static_cast<U32>(f[at]) | static_cast<U32>(f[at + 1]) << 8 |
           static_cast<U32>(f[at + 2]) << 16 | static_cast<U32>(f[at + 3]) << 24;
}

struct ExplainedCase {
    std::string name;
    Bytes bytes;
    ErrorCode err;  // as "file-jxr-load" has always had it
    std::string message;
};

// Each kind of refused file, with the message naming what was found, and
// the code that "file-jxr-load" still turns into its old message.
std::vector<ExplainedCase> explained_cases(const Bytes& good, const Bytes& rgba) {
    const std::size_t size = good.size();
    const std::size_t data = codestream_start(good);
    const U32 data_bytes = le32_at(good, container_value_offset(good, WMP_tagImageByteCount));
    const std::size_t alpha = le32_at(rgba, container_value_offset(rgba, WMP_tagAlphaOffset));
    const auto with = [](Bytes b, const std::function<void(Bytes*)>& change) {
        change(&b);
        return b;
    };
    const auto thousands = [](std::size_t n) { return with_thousands(n); };
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.resize(200, 0);
    Bytes far_directory = with(good, [](Bytes* f) { (*f)[5] = 0x7F; });
    const Bytes claims_65536 = claimed_size_file(65536, 65536, true);
    return {
        {"Empty", {}, ErrorCode::FileIO, "The file is empty."},
        {"Png", png, ErrorCode::UnsupportedFormat,
         "The file is not a JPEG XR image (it starts with the bytes 89 50 4E 47)."},
        {"OneByte", {'x'}, ErrorCode::FileIO,
         "The file is not a JPEG XR image (it holds only the byte 78)."},
        {"ContainerVersion", with(good, [](Bytes* f) { (*f)[3] = 2; }), ErrorCode::UnsupportedFormat,
         "The file is not a JPEG XR image (it starts with the bytes 49 49 BC 02)."},
        {"SignatureOnly", {'I', 'I', 0xBC}, ErrorCode::FileIO,
         "The file ends after 3 bytes, inside its JPEG XR header."},
        {"InsideDirectory", Bytes(good.begin(), good.begin() + 60), ErrorCode::FileIO,
         "The file ends after 60 bytes, inside its JPEG XR header."},
        {"DirectoryBeyondEnd", far_directory, ErrorCode::FileIO,
         "The file ends after " + thousands(size) + " bytes, but its JPEG XR header points to byte " +
             thousands(le32_at(far_directory, 4)) + "."},
        {"ContainerOnly", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(data)),
         ErrorCode::Failed,
         "The file ends after " + thousands(data) + " bytes, before its image data, which should "
         "begin at byte " + thousands(data) + "."},
        {"HalfTheData", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size / 2)),
         ErrorCode::FileIO,
         "The file ends after " + thousands(size / 2 - data) + " of " + thousands(data_bytes) +
             " bytes of image data."},
        {"AlphaPlaneCut", Bytes(rgba.begin(), rgba.end() - 1), ErrorCode::FileIO,
         "The file ends after " + thousands(rgba.size() - 1) +
             " bytes, inside its alpha data, which begins at byte " + thousands(alpha) + "."},
        {"OrientationOutOfRange",
         with(good, [](Bytes* f) { (*f)[container_value_offset(*f, WMP_tagTransformation)] = 9; }),
         ErrorCode::UnsupportedFormat,
         "The file's orientation is 9, which is none of JPEG XR's eight (0 to 7)."},
        {"CodestreamSignature", with(good, [data](Bytes* f) { (*f)[data] = 0; }), ErrorCode::Failed,
         "jxrlib cannot read the file's headers (error -1, failure)."},
        {"ContainerSaysGreyCodestreamRgb",
         with(good, [](Bytes* f) { patch_pixel_format(f, GUID_PKPixelFormat16bppGray); }),
         ErrorCode::Failed,
         "The file's coded image has another colour format or bit depth than its header "
         "declares."},
        // Frequency order and an index table the data does not have.
        {"CodestreamLayout", with(good, [data](Bytes* f) { (*f)[data + 9] = 0x55; }), ErrorCode::Failed,
         "jxrlib failed while decoding the image data (error -1, failure)."},
        // An 800 x 600 image in a few tens of kilobytes, with the claims of
        // an attacker's file: "file-jxr-load" keeps its general message
        // for the first and "Out of memory." for the second.
        {"CodestreamClaims32768", claimed_size_file(32768, 32768, false), ErrorCode::Failed,
         "The file's header declares 800 x 600 pixels, but its coded image has 32,768 x 32,768 "
         "pixels."},
        {"CodestreamTurned", claimed_size_file(600, 800, false), ErrorCode::Failed,
         "The file's header declares 800 x 600 pixels, but its coded image has 600 x 800 "
         "pixels."},
        {"Claims65536", claims_65536, ErrorCode::OutOfMemory,
         "The file declares 65,536 x 65,536 pixels, more than its " +
             thousands(claims_65536.size()) + " bytes can hold."},
    };
}

// Also through a preview, which explains its failures the same way.
TEST_F(Damaged, RefusedFilesAreExplainedByWhatTheyHold) {
    Bytes rgba;
    ASSERT_NO_FATAL_FAILURE(fixture_bytes("rgba.jxr", GUID_PKPixelFormat32bppRGBA, 20, 20, &rgba));
    const std::string path = dir.file("explained.jxr");
    for (const ExplainedCase& c : explained_cases(good, rgba)) {
        ASSERT_TRUE(write_file_bytes(path, c.bytes));
        for (bool preview : {false, true}) {
            const Explained e = explain_in_child(path, preview);
            ASSERT_TRUE(e.reported) << c.name;
            EXPECT_EQ(e.err, c.err) << c.name << (preview ? ", preview" : "");
            EXPECT_EQ(std::string(e.message), c.message) << c.name << (preview ? ", preview" : "");
        }
        // Not asked: no message, as "file-jxr-load" has it.
        const Outcome narrow = run(c.bytes);
        ASSERT_TRUE(narrow.reported) << c.name;
        EXPECT_EQ(narrow.report.err, c.err) << c.name;
        EXPECT_FALSE(narrow.report.has_message) << c.name;
    }
}

#if JXR_SANDBOX
class SandboxDamaged : public Damaged {};

// The child's findings reach the parent intact.
TEST_F(SandboxDamaged, RefusedFilesAreExplainedAsInProcess) {
    Bytes rgba;
    ASSERT_NO_FATAL_FAILURE(fixture_bytes("rgba.jxr", GUID_PKPixelFormat32bppRGBA, 20, 20, &rgba));
    const std::string path = dir.file("explained.jxr");
    for (const ExplainedCase& c : explained_cases(good, rgba)) {
        ASSERT_TRUE(write_file_bytes(path, c.bytes));
        const Explained e = explain(decode_jxr_sandboxed, path, false);
        EXPECT_EQ(e.err, c.err) << c.name;
        EXPECT_EQ(std::string(e.message), c.message) << c.name;
    }
}
#endif

TEST(WithThousands, GroupsOfThreeDigitsFromTheRight) {
    EXPECT_EQ(with_thousands(0), "0");
    EXPECT_EQ(with_thousands(999), "999");
    EXPECT_EQ(with_thousands(1000), "1,000");
    EXPECT_EQ(with_thousands(1234567), "1,234,567");
    EXPECT_EQ(with_thousands(18446744073709551615u), "18,446,744,073,709,551,615");
}

}  // namespace
