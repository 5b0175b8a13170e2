// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load-full-precision" in the real host: every format at its own
// precision, read back through GEGL in the image's own format; the messages
// of refused files; the progress bar of both loaders.
#include <gtest/gtest.h>

#include <gegl.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fixtures/load_format_rows.h"
#include "fixtures/reference_decode.h"
#include "fixtures/refused_files.h"
#include "host/host_support.h"
#include "shell/image_layout.h"
#include "core/decode/decode_failure.h"

namespace {

class FullPrecisionFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FullPrecisionFormat, KeepsEveryValueAtTheImagesOwnPrecision) {
    const FormatRow& row = GetParam();
    const std::string path = work_path(std::string("full-") + row.name + ".jxr");
    // Writes the file and returns the bytes the image should hold; an empty result means the
    // fixture failed, and nothing below would be worth comparing.
    const std::vector<U8> expected = write_format_fixture(row, path);
    ASSERT_FALSE(expected.empty());

    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const gint32 image = call.image();
    // Precision, base type and alpha are checked apart from the pixels, because GEGL converts on
    // reading: an image at another depth could still give the expected bytes.
    EXPECT_EQ(gimp_image_get_precision(image), precision_for(row.layout));
    EXPECT_EQ(gimp_image_base_type(image), row.layout.grey ? GIMP_GRAY : GIMP_RGB);
    const gint32 layer = gimp_image_get_active_layer(image);
    EXPECT_EQ(gimp_drawable_has_alpha(layer), row.layout.alpha);
    EXPECT_EQ(read_through_gegl(layer, row.babl), expected);
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullPrecisionFormat, ::testing::ValuesIn(precise_format_rows()),
                         [](const auto& info) { return std::string("f") + info.param.name; });

// Samples of an HDR screenshot: highlights far above 1.0 and a value below
// 0 survive, bit for bit as written.
TEST(FullPrecision, HalfHighlightsAboveOneAndNegativeValuesAreKept) {
    // Each value becomes one grey pixel with alpha 1. 60000 lies close to 65504, the largest
    // finite half, and -0.05 has no exact half form.
    const float values[] = {12.5f, 1.0f, 0.5f, -0.05f, 60000.0f, 0.0f};
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    spec.width = 6;
    spec.height = 2;
    std::vector<float> samples;
    for (int y = 0; y < 2; ++y)
        for (float v : values)
            for (int c = 0; c < 4; ++c) samples.push_back(c == 3 ? 1.0f : v);
    // GEGL has to be running before babl is asked for formats or a conversion.
    start_gegl();
    const Babl* fish = babl_fish(babl_format("RGBA float"), babl_format("RGBA half"));
    // A half takes two bytes: 2 rows of 6 pixels with 4 channels are 48 samples and 96 bytes.
    // babl_process below counts pixels instead, so it gets 48 / 4 = 12.
    spec.pixels.resize(samples.size() * 2);
    babl_process(fish, samples.data(), spec.pixels.data(), static_cast<long>(samples.size() / 4));
    const std::string path = work_path("hdr-half.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);

    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const gint32 layer = gimp_image_get_active_layer(call.image());
    // This is the exact check. The float comparison after it guards against the fixture itself
    // having been clipped, since both sides here would then agree.
    EXPECT_EQ(read_through_gegl(layer, "RGBA half"), spec.pixels);
    const std::vector<U8> got = read_through_gegl(layer, "RGBA float");
    std::vector<float> floats(got.size() / 4);
    std::memcpy(floats.data(), got.data(), got.size());
    // Looks at red in the first row only. The tolerance is relative, 0.1 percent, which covers the
    // rounding to half: 12.5 may be off by 0.0125, while 0 must come back as exactly 0.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(floats[4 * i], values[i], std::fabs(values[i]) * 1e-3) << i;
    gimp_image_delete(call.image());
}

TEST(FullPrecision, SixteenBitSamplesAreKeptWhole) {
    // 1 would be lost in a trip through 8 bits, and 257 has the same value in both bytes, as an
    // 8-bit 1 widened to 16 bits would.
    const U16 values[] = {0, 1, 257, 65535};
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat48bppRGB;
    spec.width = 4;
    spec.height = 1;
    for (U16 v : values)
        for (int c = 0; c < 3; ++c) {
            // Low byte first, so 1 is stored as 1, 0 and 65535 as 255, 255. The same bytes serve
            // as the expected result.
            spec.pixels.push_back(static_cast<U8>(v & 0xFF));
            spec.pixels.push_back(static_cast<U8>(v >> 8));
        }
    const std::string path = work_path("u16.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(read_through_gegl(gimp_image_get_active_layer(call.image()), "R'G'B' u16"),
              spec.pixels);
    gimp_image_delete(call.image());
}

// Premultiplied samples made straight at the file's own depth: integers
// rounded to nearest (halves up) and clamped to the maximum when colour
// exceeds alpha; floats divided as they are, since HDR colour may exceed
// alpha; a zero alpha gives zero colour. Expected values worked out by hand.
struct StraightCase {
    // A double holds 8-bit, 16-bit and float samples exactly, so one case type serves all three
    // depths.
    double premultiplied[4];  // R, G, B, A as stored
    // Alpha has no entry because it must come through unchanged; the test compares it with the
    // stored one.
    double straight[3];
};

// Both put_sample and sample_at switch on this, so a new depth needs a case in each, with matching
// sample size and byte order.
enum class Depth { U8, U16, Float };

struct PremultipliedRow {
    const char* name;
    const PKPixelFormatGUID* format;
    Depth depth;
    // The cases stay in R, G, B, A order whatever this says; the test swaps red and blue as it
    // writes the file.
    bool bgr;  // stored B, G, R, A
    // The format the layer is read in. It has straight alpha and R, G, B, A order even for a file
    // stored as B, G, R, A.
    const char* babl;
    std::vector<StraightCase> cases;
};
void PrintTo(const PremultipliedRow& r, std::ostream* os) { *os << r.name; }

// Colour is multiplied by 255 and divided by alpha: 64 at alpha 200 gives 81.6, so 82. The 8-bit
// rows below copy this list, so it must stay defined above them to be filled in first.
const std::vector<StraightCase> kEightBitCases = {
    {{1, 2, 0, 3}, {85, 170, 0}},          // exact thirds
    {{1, 1, 0, 2}, {128, 128, 0}},         // 127.5 rounds up
    {{100, 64, 3, 200}, {128, 82, 4}},     // 127.5, 81.6, 3.825
    {{200, 9, 255, 0}, {0, 0, 0}},         // zero alpha
    {{200, 100, 50, 100}, {255, 255, 128}},  // 510 clamped, 255, 127.5
    {{255, 0, 254, 255}, {255, 0, 254}},   // opaque: unchanged
    {{3, 4, 1, 7}, {109, 146, 36}},        // 109.29, 145.71, 36.43
    {{1, 0, 0, 254}, {1, 0, 0}},           // 1.004 rounds down
};

// The 16-bit cases scale by 65535 in the same way. For 12345 at alpha 54321 the quotient is about
// 14893.4956, just under the half, so 14893 is right and a sloppy rounding would give 14894. The
// non-zero alphas of the float cases are powers of two, which makes their quotients exact.
const PremultipliedRow kPremultipliedRows[] = {
    {"32bppPRGBA", &GUID_PKPixelFormat32bppPRGBA, Depth::U8, false, "R'G'B'A u8", kEightBitCases},
    {"32bppPBGRA", &GUID_PKPixelFormat32bppPBGRA, Depth::U8, true, "R'G'B'A u8", kEightBitCases},
    {"64bppPRGBA", &GUID_PKPixelFormat64bppPRGBA, Depth::U16, false, "R'G'B'A u16",
     {
         {{1, 2, 0, 3}, {21845, 43690, 0}},
         {{1, 1, 0, 2}, {32768, 32768, 0}},                      // 32767.5 rounds up
         {{12345, 100, 7, 54321}, {14893, 121, 8}},              // 14893.50, 120.64, 8.45
         {{60000, 5, 65535, 0}, {0, 0, 0}},                      // zero alpha
         {{40000, 20000, 10000, 20000}, {65535, 65535, 32768}},  // 131070 clamped
         {{65535, 0, 65534, 65535}, {65535, 0, 65534}},
         {{3, 4, 1, 7}, {28086, 37449, 9362}},                   // .43, .57, .14
         {{1, 0, 0, 65534}, {1, 0, 0}},
     }},
    {"128bppPRGBAFloat", &GUID_PKPixelFormat128bppPRGBAFloat, Depth::Float, false, "RGBA float",
     {
         {{0.25, 0.5, 0, 0.5}, {0.5, 1, 0}},
         {{0.75, 0.5, 0.125, 0.5}, {1.5, 1, 0.25}},  // colour above alpha: kept above 1
         {{0.25, 0.5, 0.75, 0}, {0, 0, 0}},           // zero alpha
         {{12.5, 1, 0, 1}, {12.5, 1, 0}},
         {{0.375, 0.0625, 0.5, 0.25}, {1.5, 0.25, 2}},
         {{0.5, 0.25, 0.125, 1}, {0.5, 0.25, 0.125}},
     }},
};

// Appends one sample in the file's byte layout. The casts drop any fraction, so cases for the
// integer depths must be whole numbers within range.
void put_sample(std::vector<U8>* out, Depth depth, double v) {
    switch (depth) {
        case Depth::U8: out->push_back(static_cast<U8>(v)); return;
        case Depth::U16: {
            // The low byte goes first, which sample_at undoes: 21845 becomes 85, 85 and 32768
            // becomes 0, 128.
            const U16 s = static_cast<U16>(v);
            out->push_back(static_cast<U8>(s & 0xFF));
            out->push_back(static_cast<U8>(s >> 8));
            return;
        }
        case Depth::Float: {
            // The float's own bytes are copied in the machine's order, and sample_at reads them
            // back the same way.
            const float f = static_cast<float>(v);
            const U8* b = reinterpret_cast<const U8*>(&f);
            out->insert(out->end(), b, b + 4);
            return;
        }
    }
}

// The index counts samples, not bytes: sample 5 is byte 5 at 8 bits, bytes 10 and 11 at 16 bits,
// and bytes 20 to 23 as float.
double sample_at(const std::vector<U8>& bytes, Depth depth, std::size_t index) {
    switch (depth) {
        case Depth::U8: return bytes[index];
        case Depth::U16: return bytes[2 * index] | bytes[2 * index + 1] << 8;
        case Depth::Float: {
            float f;
            // Copied instead of cast, because a byte vector promises no float object at that
            // place.
            std::memcpy(&f, bytes.data() + 4 * index, 4);
            return f;
        }
    }
    // Not reached for the three depths, which each return above; it gives the function a value on
    // every path.
    return 0;
}

class FullPrecisionPremultiplied : public ::testing::TestWithParam<PremultipliedRow> {};

TEST_P(FullPrecisionPremultiplied, ColourIsDividedByAlphaAtTheFilesOwnDepth) {
    const PremultipliedRow& row = GetParam();
    FixtureSpec spec;
    spec.format = *row.format;
    // One pixel for each case, so the column number in a failure message is the index of the case.
    // Both rows hold the same pixels.
    spec.width = static_cast<I32>(row.cases.size());
    spec.height = 2;
    for (int y = 0; y < spec.height; ++y)
        for (const StraightCase& c : row.cases) {
            const double* p = c.premultiplied;
            // For a B, G, R, A file red and blue change places: the case 1, 2, 0, 3 is stored as
            // 0, 2, 1, 3. Green and alpha stay where they are.
            const double stored[4] = {row.bgr ? p[2] : p[0], p[1], row.bgr ? p[0] : p[2], p[3]};
            for (double v : stored) put_sample(&spec.pixels, row.depth, v);
        }
    const std::string path = work_path(std::string("premultiplied-") + row.name + ".jxr");
    ASSERT_GE(write_fixture(path, spec), 0);

    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    // The format read has straight alpha like the layer, so what comes back is the loader's own
    // division and not one made by babl.
    const std::vector<U8> got =
        read_through_gegl(gimp_image_get_active_layer(call.image()), row.babl);
    for (int y = 0; y < spec.height; ++y)
        for (std::size_t x = 0; x < row.cases.size(); ++x) {
            const StraightCase& c = row.cases[x];
            // Index of the pixel's first sample, four to a pixel: with 8 cases, column 2 of row 1
            // starts at 4 * (8 + 2) = 40.
            const std::size_t at = 4 * (static_cast<std::size_t>(y) * row.cases.size() + x);
            for (int ch = 0; ch < 3; ++ch) {
                // Integer depths get no tolerance, so a rounding off by one fails. Floats may
                // differ by 0.1 percent, and an expected 0 must be met exactly.
                const double want = c.straight[ch];
                EXPECT_NEAR(sample_at(got, row.depth, at + ch), want,
                            row.depth == Depth::Float ? std::fabs(want) * 1e-3 : 0.0)
                    << "pixel " << x << " row " << y << " channel " << ch;
            }
            // Alpha must be equal at every depth, including the pixels whose zero alpha cleared
            // their colour.
            EXPECT_EQ(sample_at(got, row.depth, at + 3), c.premultiplied[3]) << "alpha of pixel " << x;
        }
    gimp_image_delete(call.image());
}

INSTANTIATE_TEST_SUITE_P(Formats, FullPrecisionPremultiplied, ::testing::ValuesIn(kPremultipliedRows),
                         [](const auto& info) { return std::string("f") + info.param.name; });

// The host's own choice stays "file-jxr-load", which narrows to 8 bits.
TEST(FullPrecision, HostStillPicksTheEightBitLoader) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    // The last name has no extension, so the host cannot choose the loader by it and has to
    // recognise the file in another way.
    for (const char* name : {"route.jxr", "route.wdp", "route-no-extension"}) {
        const std::string path = work_path(name);
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbCall call = host_file_load(path);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << name << ": " << call.message();
        // The precision tells which loader ran: the file holds half samples, so only the narrowing
        // one gives an 8-bit image.
        EXPECT_EQ(gimp_image_get_precision(call.image()), GIMP_PRECISION_U8_GAMMA) << name;
        gimp_image_delete(call.image());
    }
}

TEST(FullPrecision, EightBitFilesLoadAsTheEightBitLoaderLoadsThem) {
    // None of these has more than 8 bits in a channel, so there is nothing for full precision to
    // add and both loaders must agree.
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat32bppBGRA, &GUID_PKPixelFormat8bppGray,
          &GUID_PKPixelFormatBlackWhite, &GUID_PKPixelFormat16bppRGB565}) {
        FixtureSpec spec;
        spec.format = *format;
        // At one bit a pixel, 9 pixels do not fill whole bytes, so the black and white file also
        // tests the end of a packed row.
        spec.width = 9;
        spec.height = 3;
        // The name is used again for each format; both loads are done before the next round
        // replaces the file.
        const std::string path = work_path("eight.jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbCall narrow = load_jxr(path);
        const PdbCall full = load_jxr_full_precision(path);
        ASSERT_EQ(narrow.status(), GIMP_PDB_SUCCESS) << narrow.message();
        ASSERT_EQ(full.status(), GIMP_PDB_SUCCESS) << full.message();
        const gint32 a = gimp_image_get_active_layer(narrow.image());
        const gint32 b = gimp_image_get_active_layer(full.image());
        EXPECT_EQ(gimp_image_get_precision(full.image()), GIMP_PRECISION_U8_GAMMA);
        // The type covers grey or RGB and the presence of alpha, which the pixel comparison below
        // takes for granted.
        EXPECT_EQ(gimp_drawable_type(b), gimp_drawable_type(a));
        EXPECT_EQ(read_pixels(b), read_pixels(a));
        gimp_image_delete(narrow.image());
        gimp_image_delete(full.image());
    }
}

TEST(FullPrecision, FormatsWithoutAFaithfulImageKeepTheRefusal) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bpp3Channels;
    const std::string path = work_path("three-channels.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // Counted first, because the host may already hold images. An equal count afterwards shows
    // that the refused load left no half-made image behind.
    const int before = image_count();
    const PdbCall call = load_jxr_full_precision(path);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(call.message(), "Image has an unsupported pixel format (24bpp3Channels).");
    EXPECT_EQ(image_count(), before);
}

// --- Refused files: full precision and the preview say what they found ------

const char kGeneralMessage[] = "An error occurred during image loading.";

// What "file-jxr-load" has always said of each refused file.
std::string narrow_message(const std::string& name) {
    // The names are those given to the refused files, so renaming one there changes the message
    // expected here.
    return name == "empty" || name == "cut" ? "Error opening file." : kGeneralMessage;
}

// The shared refused files, and an empty one before them.
std::vector<RefusedFile> refused_files() {
    std::vector<RefusedFile> files = {{"empty", {}, "The file is empty."}};
    // The leading colons are needed: inside this namespace the plain name finds this very
    // function, which takes no arguments, and hides the shared one.
    const std::vector<RefusedFile> shared = ::refused_files(work_path("refused-source.jxr"));
    // With an empty shared list the test would pass after trying nothing but the empty file.
    EXPECT_FALSE(shared.empty());
    files.insert(files.end(), shared.begin(), shared.end());
    return files;
}

// The message must match in full, not just contain the cause. The count is taken by the caller
// before the procedure runs, since the call is already finished when it arrives here.
void expect_refused_with(const char* what, PdbCall call, const std::string& message,
                         int images_before) {
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << what;
    EXPECT_EQ(call.message(), message) << what;
    EXPECT_EQ(image_count(), images_before) << what << " left an image";
}

TEST(FullPrecisionRefusal, MessagesSayWhatTheFileHoldsAndTheEightBitLoaderKeepsItsOwn) {
    for (const RefusedFile& f : refused_files()) {
        const std::string path = work_path("refused-" + f.name + ".jxr");
        ASSERT_TRUE(write_file_bytes(path, f.bytes)) << f.name;
        const int before = image_count();
        SCOPED_TRACE(f.name);
        // Both modes must return the same message, so an interactive open may not swallow it or
        // put another in its place.
        for (GimpRunMode mode : {GIMP_RUN_NONINTERACTIVE, GIMP_RUN_INTERACTIVE}) {
            expect_refused_with("file-jxr-load-full-precision",
                                call_procedure("file-jxr-load-full-precision",
                                               {int_arg(mode), string_arg(path.c_str()),
                                                string_arg(path.c_str())}),
                                f.cause, before);
        }
        // The preview takes a path and a size but no run mode, and must name the same cause as the
        // full-precision loader.
        expect_refused_with("file-jxr-load-thumb",
                            call_procedure("file-jxr-load-thumb",
                                           {string_arg(path.c_str()), int_arg(128)}),
                            f.cause, before);
        expect_refused_with("file-jxr-load", load_jxr(path), narrow_message(f.name), before);
        // Opening through the host must pass on the 8-bit loader's message unchanged.
        expect_refused_with("gimp-file-load", host_file_load(path), narrow_message(f.name), before);
    }
}

// --- The host's progress bar while a file opens ------------------------------

struct ProgressSeen {
    int starts = 0;
    int ends = 0;
    // In order of arrival and unfiltered, so zeros and repeated values are kept for the checks to
    // judge.
    std::vector<double> values;
};

// The pointer is the one handed over at installation. It arrives untyped, so what is installed
// must be a ProgressSeen for these casts to hold.
void progress_start(const gchar*, gboolean, gpointer seen) { ++static_cast<ProgressSeen*>(seen)->starts; }
void progress_end(gpointer seen) { ++static_cast<ProgressSeen*>(seen)->ends; }
// libgimp wants this callback set along with start, end and set_value. The text is dropped because
// no test looks at it.
void progress_text(const gchar*, gpointer) {}
void progress_value(gdouble value, gpointer seen) {
    static_cast<ProgressSeen*>(seen)->values.push_back(value);
}

// What the host's progress, installed for this driver, is told while `call`
// runs; the image it loads is deleted.
ProgressSeen progress_during(const std::function<PdbCall()>& call) {
    ProgressSeen seen;
    // Cleared first, so the optional callbacks that are not set below are null and not stray
    // pointers.
    GimpProgressVtable vtable = {};
    vtable.start = progress_start;
    vtable.end = progress_end;
    vtable.set_text = progress_text;
    vtable.set_value = progress_value;
    // From here the host's callbacks write into the local record, so it must outlive the
    // installation; that is why the progress is uninstalled before the function returns.
    const gchar* name = gimp_progress_install_vtable(&vtable, &seen);
    EXPECT_NE(name, nullptr);
    {
        const PdbCall loaded = call();
        EXPECT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loaded.message();
        // Only a successful call has an image to delete. A failed one is reported above and the
        // function still goes on to uninstall.
        if (loaded.status() == GIMP_PDB_SUCCESS) gimp_image_delete(loaded.image());
    }
    if (name != nullptr) gimp_progress_uninstall(name);
    return seen;
}

// One start and one end, with a bar that climbs in many small steps from near the beginning to
// nearly full. A loader that reported only 0 and 1 would fail on the number of steps.
void expect_bar_moves_to_the_end(const ProgressSeen& seen, const std::string& what) {
    EXPECT_EQ(seen.starts, 1) << what;
    EXPECT_EQ(seen.ends, 1) << what;
    std::vector<double> moving;
    // Zeros are left out wherever they come, so a bar set to 0 at the start does not count as a
    // step: 0, 0.04, 0.08 leaves 0.04, 0.08.
    for (double v : seen.values)
        if (v > 0) moving.push_back(v);
    // This must stop the function, because front and back below need a non-empty list. It leaves
    // only this helper, and the test goes on with its next call.
    ASSERT_GE(moving.size(), 20u) << what;
    // Strictly rising: a value sent twice fails as much as one that falls back.
    for (std::size_t i = 1; i < moving.size(); ++i)
        EXPECT_GT(moving[i], moving[i - 1]) << what << ", value " << i;
    EXPECT_LT(moving.front(), 0.2) << what;
    EXPECT_GE(moving.back(), 0.97) << what;
    EXPECT_LE(moving.back(), 1.0) << what;
}

// Only a host with an interface passes progress on (the Interface session).
TEST(InterfaceLoadProgress, BothLoadersMoveTheBarAsTheyDecodeAndThePreviewDoesNot) {
    // One 8-bit format and one half format, so each loader is watched both with a file it keeps as
    // it is and with one of greater depth.
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat64bppRGBAHalf}) {
        FixtureSpec spec;
        spec.format = *format;
        // The size matters: a small file could be decoded in too few steps to reach the 20 values
        // asked for.
        spec.width = 1200;  // fixture_pixels: megabytes of coded data
        spec.height = 800;
        const std::string path = work_path("progress.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        const std::string kind =
            IsEqualGUID(*format, GUID_PKPixelFormat24bppRGB) ? "24bppRGB" : "64bppRGBAHalf";
        // Progress must be the same in both modes, since it does not depend on whether the user
        // may be asked anything.
        for (GimpRunMode mode : {GIMP_RUN_NONINTERACTIVE, GIMP_RUN_INTERACTIVE}) {
            const std::string how = kind + (mode == GIMP_RUN_INTERACTIVE ? ", interactive" : "");
            expect_bar_moves_to_the_end(progress_during([&] {
                return call_procedure("file-jxr-load", {int_arg(mode), string_arg(path.c_str()),
                                                        string_arg(path.c_str())});
            }), "file-jxr-load, " + how);
            expect_bar_moves_to_the_end(progress_during([&] {
                return call_procedure("file-jxr-load-full-precision",
                                      {int_arg(mode), string_arg(path.c_str()),
                                       string_arg(path.c_str())});
            }), "file-jxr-load-full-precision, " + how);
        }
        expect_bar_moves_to_the_end(progress_during([&] { return host_file_load(path); }),
                                    "gimp-file-load, " + kind);
        // The preview must still load, which progress_during checks, but it may neither start the
        // bar nor send it a value.
        const ProgressSeen preview = progress_during([&] {
            return call_procedure("file-jxr-load-thumb", {string_arg(path.c_str()), int_arg(256)});
        });
        EXPECT_EQ(preview.starts, 0) << kind;
        EXPECT_TRUE(preview.values.empty()) << kind;
    }
}

}  // namespace
