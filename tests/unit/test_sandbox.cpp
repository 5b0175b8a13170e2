// SPDX-License-Identifier: GPL-3.0-or-later
// The sandboxed decode: the same results as the in-process one for valid
// and refused files, the general error for files jxrlib dies on, a child
// that cannot reach beyond its filter and limits, and never a child left.
#if JXR_SANDBOX
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "fixtures/dying_files.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/oversized_metadata.h"
#include "fixtures/process_status.h"
#include "fixtures/sandbox_overrides.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/decode.h"
#include "core/decode/decode_core.h"
#include "core/sandbox/reply.h"
#include "core/sandbox/sandbox.h"

namespace {

// Checks that a decode done in a sandboxed child process gives the same outcome as one done in
// this process, and that the child is confined and gone afterwards. Tests write a file into a
// scratch directory and pass it through run(), which takes either decode function and flattens the
// outcome into a Result for expect_same to compare. Misbehaviour and tight limits are set up with
// a SandboxOverrides object that must be alive while the decode runs. The SandboxReply tests start
// no decode: they turn images and metadata into reply records or bytes and check which ones the
// reading side refuses.
struct Result {
    ErrorCode err = ErrorCode::None;
    int system_errno = 0;
    DecodedImage image;
    std::string message;  // "" for none
    int headers = 0;      // on_header calls
    std::vector<U8> pixels;
};

// The Result arrives through DecodeOptions::data, so no global is needed. A count of 0 after a
// failure tells that the decode ended before any header was reported.
void count_header(const DecodedImage&, void* data) { ++static_cast<Result*>(data)->headers; }

using DecodeFunction = Error (*)(const char*, const DecodeOptions&, DecodedImage*);

// Works for both decoders because they share the DecodeFunction signature. With explain_failure
// left false, a crash, a kill or a timeout is expected to leave the message empty, so tests that
// want the text have to pass true.
Result run(DecodeFunction decode, const std::string& path, DecodeDepth depth,
           bool explain_failure = false) {
    Result r;
    DecodeOptions options;
    options.depth = depth;
    options.explain_failure = explain_failure;
    options.on_header = count_header;
    // The callback and the decoded image both write into the same local Result, so one value
    // carries the whole outcome back to the test.
    options.data = &r;
    const Error error = decode(path.c_str(), options, &r.image);
    r.err = error.code;
    r.system_errno = error.system_errno;
    r.message = error.cause;
    // A failed decode can leave the pixels null. r.pixels then stays empty, and two failures
    // compare equal on that field.
    if (r.image.pixels) {
        // The cast comes first so that the whole product is computed as std::size_t. Rows are
        // taken as packed without padding: 17 by 5 at 3 bytes a pixel is 255 bytes.
        const std::size_t n = static_cast<std::size_t>(r.image.width) * r.image.height *
                              pixel_bytes(r.image.layout);
        r.pixels.assign(r.image.pixels.get(), r.image.pixels.get() + n);
    }
    return r;
}

// No child of this process is left, running or unreaped.
void expect_no_child_left(const std::string& what) {
    // Cleared so that an ECHILD left by an earlier call cannot satisfy the check below.
    errno = 0;
    // With WNOHANG, waitpid returns 0 while a child still runs and a pid when it reaps a dead one;
    // -1 with ECHILD means there is no child at all. Since -1 matches any child, a test that calls
    // this must not keep a child of its own.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << what;
    EXPECT_EQ(errno, ECHILD) << what;
}

// Uses EXPECT throughout, so one run lists all the fields that differ. The system_errno and the
// image's failure record are not compared here; a test that cares about them has to check them
// itself.
void expect_same(const Result& a, const Result& b, const std::string& what) {
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_EQ(a.message, b.message) << what;
    EXPECT_EQ(a.headers, b.headers) << what;
    EXPECT_EQ(a.image.width, b.image.width) << what;
    EXPECT_EQ(a.image.height, b.image.height) << what;
    EXPECT_EQ(a.image.xres, b.image.xres) << what;
    EXPECT_EQ(a.image.yres, b.image.yres) << what;
    EXPECT_TRUE(IsEqualGUID(a.image.source, b.image.source)) << what;
    EXPECT_TRUE(IsEqualGUID(a.image.format, b.image.format)) << what;
    EXPECT_EQ(a.image.black_white, b.image.black_white) << what;
    const FileMetadata& ma = a.image.metadata;
    const FileMetadata& mb = b.image.metadata;
    EXPECT_EQ(ma.icc_profile, mb.icc_profile) << what;
    EXPECT_EQ(ma.xmp, mb.xmp) << what;
    EXPECT_EQ(ma.exif, mb.exif) << what;
    EXPECT_EQ(ma.iptc, mb.iptc) << what;
    EXPECT_EQ(ma.descriptive.caption, mb.descriptive.caption) << what;
    EXPECT_EQ(ma.descriptive.artist, mb.descriptive.artist) << what;
    EXPECT_EQ(ma.descriptive.camera_model, mb.descriptive.camera_model) << what;
    EXPECT_EQ(ma.descriptive.copyright, mb.descriptive.copyright) << what;
    EXPECT_EQ(ma.descriptive.rating_stars, mb.descriptive.rating_stars) << what;
    EXPECT_EQ(pixel_bytes(a.image.layout), pixel_bytes(b.image.layout)) << what;
    EXPECT_EQ(a.image.layout.alpha, b.image.layout.alpha) << what;
    EXPECT_EQ(a.image.layout.bilevel, b.image.layout.bilevel) << what;
    EXPECT_EQ(a.image.layout.linear, b.image.layout.linear) << what;
    // Compares whether each side has pixels, not the pointers, since the two decodes own separate
    // buffers.
    EXPECT_EQ(a.image.pixels == nullptr, b.image.pixels == nullptr) << what;
    // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both pixel buffers on
    // a mismatch.
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": the pixels differ";
}

class SandboxDecode : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // files under an empty path.
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions returning void. The
    // path is therefore returned even if writing failed, and the test goes on after the recorded
    // failure.
    std::string write(const std::string& name, const FixtureSpec& spec) {
        const std::string path = dir / name;
        EXPECT_GE(write_fixture(path, spec), 0) << name;
        return path;
    }
    ScratchDir dir;
};

TEST_F(SandboxDecode, EveryKindOfFileGivesWhatTheInProcessDecodeGives) {
    // The position in this list also picks the orientation and whether metadata is written. The 16
    // formats go through the 8 orientations twice, and odd positions carry metadata: position 9,
    // 32bppRGBE, gets orientation 1 with metadata. Inserting a format in the middle shifts these
    // pairings for all that follow.
    const PKPixelFormatGUID* formats[] = {
        &GUID_PKPixelFormat24bppRGB,         &GUID_PKPixelFormat32bppRGBA,
        &GUID_PKPixelFormat8bppGray,         &GUID_PKPixelFormatBlackWhite,
        &GUID_PKPixelFormat48bppRGB,         &GUID_PKPixelFormat64bppRGBAHalf,
        &GUID_PKPixelFormat128bppRGBAFloat,  &GUID_PKPixelFormat32bppCMYK,
        &GUID_PKPixelFormat16bppRGB565,      &GUID_PKPixelFormat32bppRGBE,
        &GUID_PKPixelFormat64bppRGBAFixedPoint, &GUID_PKPixelFormat32bppPBGRA,
        &GUID_PKPixelFormat96bppRGBFixedPoint, &GUID_PKPixelFormat16bppGray,
        &GUID_PKPixelFormat40bppCMYKAlpha,   &GUID_PKPixelFormat32bppRGB101010,
    };
    int n = 0;
    for (const PKPixelFormatGUID* format : formats) {
        FixtureSpec spec;
        spec.format = *format;
        // Neither side is a multiple of the 16-pixel macroblock of JPEG XR, so the decoders must
        // crop: 17 columns need a second macroblock of which one column is kept.
        spec.width = 17;
        spec.height = 5;
        spec.orientation = static_cast<ORIENTATION>(n % 8);
        if (n % 2 == 1) spec.metadata = sample_metadata();
        const std::string path = write("kind-" + std::to_string(n) + ".jxr", spec);
        for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
            const std::string what = "format " + std::to_string(n) + " orientation " +
                                     std::to_string(n % 8) +
                                     (depth == DecodeDepth::Full ? " full" : " narrow");
            // Success is not required here. CMYK, for one, is refused in the narrow layouts, and
            // then the two decodes have to refuse with the same code and message.
            const Result sandboxed = run(decode_jxr_sandboxed, path, depth);
            const Result in_process = run(decode_jxr_in_process, path, depth);
            expect_same(sandboxed, in_process, what);
            expect_no_child_left(what);
        }
        ++n;
    }
}

TEST_F(SandboxDecode, RefusalsKeepTheirCodesAndMessages) {
    FixtureSpec spec;
    spec.width = 40;
    spec.height = 40;
    // A valid file from which the damaged ones below are made, so that each differs from a good
    // file in one known way.
    const std::string whole = write("whole.jxr", spec);
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(whole, &bytes));
    struct Case {
        std::string name;
        std::vector<U8> bytes;
        ErrorCode expected;  // of both decodes
    };
    // The expected code is written out as well as compared between the decodes, since both could
    // agree on a wrong one. An empty file and a cut one count as read errors, while readable bytes
    // of another kind count as an unsupported format. The cuts need a fixture of at least 100
    // bytes.
    std::vector<Case> cases = {
        {"empty", {}, ErrorCode::FileIO},
        {"text", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}, ErrorCode::UnsupportedFormat},
        {"cut in the header", std::vector<U8>(bytes.begin(), bytes.begin() + 60), ErrorCode::FileIO},
        {"cut in the data", std::vector<U8>(bytes.begin(), bytes.end() - 100), ErrorCode::FileIO},
    };
    std::vector<U8> unknown = bytes;
    PKPixelFormatGUID made_up = GUID_PKPixelFormat24bppRGB;
    // Changes the last of the eight Data4 bytes, which is where the JPEG XR pixel format GUIDs
    // differ from one another. The result still looks like a pixel format but is meant to match
    // none.
    made_up.Data4[7] = 0x77;
    ASSERT_TRUE(patch_pixel_format(&unknown, made_up));
    cases.push_back({"unknown format", unknown, ErrorCode::UnsupportedFormat});
    for (const Case& c : cases) {
        const std::string path = dir / ("refused-" + c.name + ".jxr");
        ASSERT_TRUE(write_file_bytes(path, c.bytes));
        const Result sandboxed = run(decode_jxr_sandboxed, path, DecodeDepth::Narrow);
        const Result in_process = run(decode_jxr_in_process, path, DecodeDepth::Narrow);
        EXPECT_EQ(sandboxed.err, c.expected) << c.name;
        expect_same(sandboxed, in_process, c.name);
    }
    // Unsupported in the narrow layouts: the message names the format.
    FixtureSpec cmyk;
    cmyk.format = GUID_PKPixelFormat32bppCMYK;
    const Result refused = run(decode_jxr_sandboxed, write("cmyk.jxr", cmyk), DecodeDepth::Narrow);
    EXPECT_NE(refused.err, ErrorCode::None);
    EXPECT_NE(refused.message.find("CMYK"), std::string::npos) << refused.message;
    // The error number of a failed open has to come through the sandboxed path too, so a caller
    // can tell a missing file from a damaged one, though both have the code FileIO.
    const Result missing = run(decode_jxr_sandboxed, dir / "missing.jxr", DecodeDepth::Narrow);
    EXPECT_EQ(missing.err, ErrorCode::FileIO);
    EXPECT_EQ(missing.system_errno, ENOENT);
    EXPECT_EQ(missing.headers, 0);
    expect_no_child_left("refusals");
}

// Asked to explain, the message names the signal that ended the same
// decode in process.
TEST_F(SandboxDecode, FilesJxrlibDiesOnEndWithTheGeneralError) {
    const std::vector<DyingFile> files = files_jxrlib_dies_on(12, dir.path);
    // Debian 13's jxrlib survives every file the mutation makes: there is
    // then no crash to turn into an error.
    if (files.empty()) GTEST_SKIP() << "the mutation found no file this jxrlib dies on";
    // One path is rewritten for each file, so the decodes of one file must be finished before the
    // next is written.
    const std::string path = dir / "dying.jxr";
    for (const DyingFile& f : files) {
        ASSERT_TRUE(write_file_bytes(path, f.bytes));
        for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
            // The file is known to kill the decoder, so the survival of this test process is
            // itself part of the check: the crash must happen in the child.
            const Result r = run(decode_jxr_sandboxed, path, depth);
            EXPECT_EQ(r.err, ErrorCode::Failed) << f.what;
            EXPECT_EQ(r.image.pixels, nullptr) << f.what;
            EXPECT_EQ(r.message, "") << f.what;
            expect_no_child_left(f.what);
        }
        const Result explained = run(decode_jxr_sandboxed, path, DecodeDepth::Full, true);
        EXPECT_EQ(explained.err, ErrorCode::Failed) << f.what;
        // sigabbrev_np gives the name without its prefix, for example SEGV, so the text supplies
        // SIG. It returns null for a number that is no signal, so f.signal must hold a real one.
        EXPECT_EQ(explained.message, std::string("The JPEG XR decoder died of signal SIG") +
                                         sigabbrev_np(f.signal) + " on the file's data.")
            << f.what;
        expect_no_child_left(f.what);
    }
}

// This process's locale for as long as it lives, then the one before.
struct LocaleFor {
    // setlocale returns null and changes nothing when the machine lacks the locale; ok then tells
    // the caller to skip it.
    explicit LocaleFor(const char* name) : ok(std::setlocale(LC_ALL, name) != nullptr) {}
    ~LocaleFor() { std::setlocale(LC_ALL, before.c_str()); }
    LocaleFor(const LocaleFor&) = delete;
    LocaleFor& operator=(const LocaleFor&) = delete;
    // Must stay declared above ok. Members are initialised in declaration order, so this query
    // runs before the constructor switches the locale; the other way round it would save the new
    // name, and the destructor would restore nothing. It is a std::string because a later
    // setlocale call may overwrite the text returned here.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    bool ok;
};

// glibc looks up an assertion's text in its catalogue, which it opens,
// unless the locale is C: the same file gives the same message in every
// locale the machine has.
TEST_F(SandboxDecode, AssertionInJxrlibGivesTheSameMessageInEveryLocale) {
    const std::vector<DyingFile> files = files_jxrlib_asserts_on(2, dir.path);
    if (files.empty()) GTEST_SKIP() << "no flip in a header trips an assertion in this jxrlib";
    const std::string path = dir / "asserting.jxr";
    int locales = 0;
    for (const char* locale : {"C.UTF-8", "C", "POSIX", "en_US.UTF-8", "de_DE.UTF-8"}) {
        // Lives for one round of the loop, so the former locale is back before the next one is
        // tried, also when the round ends early through continue or a failed ASSERT.
        const LocaleFor in(locale);
        if (!in.ok) continue;
        ++locales;
        for (const DyingFile& f : files) {
            const std::string what = f.what + ", locale " + locale;
            ASSERT_TRUE(write_file_bytes(path, f.bytes));
            const Result r = run(decode_jxr_sandboxed, path, DecodeDepth::Narrow);
            // The code and both messages are compared with fixed texts rather than with another
            // locale's result, so a change that hit all locales alike would still be noticed.
            EXPECT_EQ(r.err, ErrorCode::Failed) << what;
            EXPECT_EQ(r.message, "") << what;
            const Result explained = run(decode_jxr_sandboxed, path, DecodeDepth::Full, true);
            EXPECT_EQ(explained.err, ErrorCode::Failed) << what;
            EXPECT_EQ(explained.message,
                      "The JPEG XR decoder died of signal SIGABRT on the file's data.")
                << what;
            expect_no_child_left(what);
        }
    }
    EXPECT_GE(locales, 2) << "C.UTF-8 and C at least";
}

class SandboxConfinement : public SandboxDecode {
protected:
    // The pixel count is multiplied by 3 for three bytes a pixel: 2000 by 2000 makes 12,000,000
    // bytes. The size is part of the file name, so images of different sizes can exist side by
    // side in one test.
    std::string image(int width, int height) {
        FixtureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.pixels = pattern_bytes(static_cast<std::size_t>(width) * height * 3, 7);
        return write("image-" + std::to_string(width) + "x" + std::to_string(height) + ".jxr",
                     spec);
    }
    // The steady clock is not moved by changes to the system time, which could otherwise make a
    // limit look kept or broken.
    static double seconds_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
};

// Whatever jxrlib does on this machine: a child that dies of a signal ends
// the decode with the general error, and the explanation names the signal.
// abort(), as a failed assertion ends, is let through its filter.
TEST_F(SandboxConfinement, ChildThatDiesOfASignalEndsWithTheGeneralError) {
    const std::string path = image(16, 16);
    const struct {
        const char* trial;
        const char* message;
    } cases[] = {
        {"crash", "The JPEG XR decoder died of signal SIGSEGV on the file's data."},
        {"abort", "The JPEG XR decoder died of signal SIGABRT on the file's data."},
    };
    for (const auto& c : cases) {
        // Made inside the loop, so the object for one trial is destroyed before the next trial's
        // is created. It spans both depths and the explained run below.
        const SandboxOverrides hooks(std::string("child_tries=") + c.trial + "\n");
        for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
            const Result r = run(decode_jxr_sandboxed, path, depth);
            EXPECT_EQ(r.err, ErrorCode::Failed) << c.trial;
            // No header was reported, so the child ended before the caller could be told anything
            // about the image.
            EXPECT_EQ(r.headers, 0) << c.trial;
            EXPECT_EQ(r.image.pixels, nullptr) << c.trial;
            EXPECT_EQ(r.message, "") << c.trial;
            expect_no_child_left(c.trial);
        }
        const Result explained = run(decode_jxr_sandboxed, path, DecodeDepth::Full, true);
        EXPECT_EQ(explained.err, ErrorCode::Failed) << c.trial;
        EXPECT_EQ(explained.message, c.message) << c.trial;
        expect_no_child_left(c.trial);
    }
}

// A file, a socket, a signal to another process or of another kind than
// abort()'s: the filter kills the child, and SIGSYS keeps its own message.
TEST_F(SandboxConfinement, ChildThatMakesACallItsFilterRefusesIsKilled) {
    const std::string path = image(16, 16);
    // Shows that the file decodes when nothing is tried. The failures below can then be put down
    // to the call and not to the file or the sandbox's setup.
    ASSERT_EQ(run(decode_jxr_sandboxed, path, DecodeDepth::Narrow).err, ErrorCode::None);
    for (const char* trial :
         {"open", "socket", "tgkill_other_group", "tgkill_other_signal", "kill"}) {
        // The trial ignores what the call returns: only being killed stops the decode.
        const SandboxOverrides hooks(std::string("child_tries=") + trial + "\n");
        const Result r = run(decode_jxr_sandboxed, path, DecodeDepth::Narrow);
        EXPECT_EQ(r.err, ErrorCode::Failed) << trial;
        EXPECT_EQ(r.headers, 0) << trial;
        EXPECT_EQ(r.image.pixels, nullptr) << trial;
        expect_no_child_left(trial);
        const Result explained = run(decode_jxr_sandboxed, path, DecodeDepth::Full, true);
        EXPECT_EQ(explained.err, ErrorCode::Failed) << trial;
        EXPECT_EQ(explained.message,
                  "The JPEG XR decoder was stopped: it made a system call its sandbox does not "
                  "allow.")
            << trial;
        expect_no_child_left(trial);
    }
}

// Seen from outside while it spins confined: no capability is left to the
// child, even when this process has every one (run as root).
TEST_F(SandboxConfinement, ChildHoldsNoCapability) {
    const std::string path = image(8, 8);
    // Spinning keeps the child alive long enough to be looked at from outside. The limit of one
    // second then ends it, which is why the decode is expected to fail below.
    const SandboxOverrides hooks("child_tries=spin\nwall_seconds=1\n");
    Result r;
    ProcessStatus own;
    // The decode runs inside the lambda, so the child's status is taken while it is still there;
    // after the call the child is already reaped. The status of this process is stored in own for
    // comparison.
    ProcessStatus child = confined_status_during(
        process_program(getpid()), [&] { r = run(decode_jxr_sandboxed, path, DecodeDepth::Narrow); },
        &own, getpid());
    EXPECT_EQ(r.err, ErrorCode::Failed);
    expect_no_child_left("spinning");
    // Stops here when no child was caught, since the field checks below would otherwise fail with
    // a misleading report about capabilities.
    ASSERT_FALSE(child.empty()) << "no confined child was seen";
    // Makes sure own really describes this process, because its values are quoted when a check
    // below fails.
    EXPECT_EQ(own["Pid"], std::to_string(getpid()));
    // The kernel prints each set as 16 hex digits, so sixteen zeros mean that no capability is
    // held. The bounding set, CapBnd, is not among the sets checked.
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(child[field], "0000000000000000") << field << "; this process has " << own[field];
    // With this flag set, running a set-user-ID program or one with file capabilities cannot give
    // the child new privileges.
    EXPECT_EQ(child["NoNewPrivs"], "1");
}

TEST_F(SandboxConfinement, DecodeThatOutlastsItsTimeIsKilled) {
    // Large enough that decoding takes longer than the 0.002 seconds allowed below. A much smaller
    // image could finish in time and make the test fail.
    const std::string big = image(2000, 2000);
    {
        const SandboxOverrides hooks("wall_seconds=0.002\n");
        const Result r = run(decode_jxr_sandboxed, big, DecodeDepth::Narrow);
        EXPECT_EQ(r.err, ErrorCode::Failed);
        EXPECT_EQ(r.image.pixels, nullptr);
        expect_no_child_left("wall clock");
        const Result explained = run(decode_jxr_sandboxed, big, DecodeDepth::Full, true);
        EXPECT_EQ(explained.err, ErrorCode::Failed);
        // The message quotes the limit as it was set, fraction included, and uses the plural; the
        // case below expects the singular for a limit of exactly 1.
        EXPECT_EQ(explained.message,
                  "Decoding took longer than its limit of 0.002 seconds and was stopped.");
        expect_no_child_left("wall clock, explained");
    }
    {
        // Spinning on the CPU: the CPU limit ends it long before the clock would.
        const SandboxOverrides hooks("child_tries=spin\ncpu_seconds=1\nwall_seconds=120\n");
        const auto start = std::chrono::steady_clock::now();
        const Result r = run(decode_jxr_sandboxed, image(8, 8), DecodeDepth::Narrow, true);
        EXPECT_EQ(r.err, ErrorCode::Failed);
        // The bound lies between the two limits: an end before 60 seconds cannot come from the
        // 120-second wall clock. The message below confirms it by quoting 1 second, the CPU limit.
        EXPECT_LT(seconds_since(start), 60.0) << "the CPU limit did not end the child";
        EXPECT_EQ(r.message, "Decoding took longer than its limit of 1 second and was stopped.");
        expect_no_child_left("CPU");
    }
}

TEST_F(SandboxConfinement, MemoryLimitTooSmallForTheImageIsOutOfMemory) {
    const std::string big = image(2000, 2000);  // 12 MB of pixels
    // 1,048,576 bytes cannot hold the 12,000,000 bytes of pixels. The shortage must come back as
    // OutOfMemory and not as the general Failed that a killed child gives.
    const SandboxOverrides hooks("memory_bytes=1048576\n");
    const Result r = run(decode_jxr_sandboxed, big, DecodeDepth::Narrow);
    EXPECT_EQ(r.err, ErrorCode::OutOfMemory);
    EXPECT_EQ(r.image.pixels, nullptr);
    expect_no_child_left("memory");
    // Explained or not: the caller's own message for the code.
    const Result explained = run(decode_jxr_sandboxed, big, DecodeDepth::Full, true);
    EXPECT_EQ(explained.err, ErrorCode::OutOfMemory);
    EXPECT_EQ(explained.message, "");
    expect_no_child_left("memory, explained");
}

TEST(SandboxReply, LayoutsOutOfRangeAreRejected) {
    DecodedImage image;
    image.layout.channels = 4;
    image.layout.alpha = true;
    // reply_from packs an image into the record and image_from unpacks and checks it. The
    // unspoiled record must be accepted first, or the refusals below would prove nothing.
    const Reply good = reply_from(ReplyKind::Done, image);
    DecodedImage back;
    ASSERT_TRUE(image_from(good, &back));
    EXPECT_EQ(back.layout.channels, 4u);
    EXPECT_TRUE(back.layout.alpha);
    struct Bad {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(Reply*);
    };
    // Several entries lie just outside a range, such as the first value after kLastErrorCode and
    // -1 for a signed field. An unknown flag and a nonzero unused field are refused too, so giving
    // either a meaning requires a change on the reading side and here.
    const Bad bad[] = {
        {"sample type", [](Reply* r) { r->sample = 5; }},
        {"no channels", [](Reply* r) { r->channels = 0; }},
        {"six channels", [](Reply* r) { r->channels = 6; }},
        {"unknown flag", [](Reply* r) { r->flags |= 64; }},
        {"sample format of the coding", [](Reply* r) { r->coded_sample_format = 5; }},
        {"subsampling of the coding", [](Reply* r) { r->coded_subsampling = -1; }},
        {"overlap of the coding", [](Reply* r) { r->coded_overlap = 4; }},
        {"tiling of the coding", [](Reply* r) { r->coded_tiling = 4; }},
        {"error code",
         [](Reply* r) { r->code = static_cast<U32>(kLastErrorCode) + 1; }},
        {"the unused field", [](Reply* r) { r->unused = 1; }},
    };
    for (const Bad& b : bad) {
        // Starts from a fresh copy of the good record each time, so a refusal can come only from
        // the one field that was spoiled.
        Reply r = good;
        b.spoil(&r);
        EXPECT_FALSE(image_from(r, &back)) << b.what;
    }
}

TEST(SandboxReply, MetadataComesBackWholeOrNotAtAll) {
    FileMetadata m;
    m.icc_profile = {1, 2, 3};
    m.xmp = {'<', 'x', '>'};
    m.descriptive.caption = "caption";
    m.descriptive.rating_stars = 4;
    const std::vector<U8> bytes = metadata_bytes(m);
    FileMetadata back;
    ASSERT_TRUE(metadata_from(bytes, &back));
    EXPECT_EQ(back.icc_profile, m.icc_profile);
    EXPECT_EQ(back.xmp, m.xmp);
    EXPECT_EQ(back.descriptive.caption, "caption");
    EXPECT_EQ(back.descriptive.rating_stars, 4);

    // The reader must use up the bytes exactly: one byte too few is refused here, and one too many
    // just below.
    std::vector<U8> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(metadata_from(cut, &back)) << "cut short";
    std::vector<U8> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(metadata_from(longer, &back)) << "bytes left over";
    std::vector<U8> huge = bytes;
    // The bytes begin with the first block's size as a 64-bit number in the machine's own byte
    // order. Overwriting it claims one byte more than the limit.
    const std::uint64_t claimed = std::uint64_t{kMaxMetadataBlock} + 1;
    std::memcpy(huge.data(), &claimed, sizeof claimed);
    EXPECT_FALSE(metadata_from(huge, &back)) << "a block larger than the decoder keeps";
}

// --- One limit for metadata, in the child and in process --------------------

// Every block and field's size, and whether both decodes agree on its bytes.
void expect_same_metadata(const FileMetadata& a, const FileMetadata& b,
                          const std::string& what) {
    // Blocks are byte vectors or strings depending on the field, so they are copied into strings
    // to be compared alike. Both walks visit the fields in the same order, which makes equal
    // indexes mean the same field.
    std::vector<std::string> blocks_a, blocks_b;
    for_each_metadata_block(a, [&](const auto& x) { blocks_a.emplace_back(x.begin(), x.end()); });
    for_each_metadata_block(b, [&](const auto& x) { blocks_b.emplace_back(x.begin(), x.end()); });
    // The loop below indexes both lists by the length of the first, so they must be equally long.
    // A failure here leaves this helper but not the test that called it.
    ASSERT_EQ(blocks_a.size(), blocks_b.size());
    for (std::size_t i = 0; i < blocks_a.size(); ++i) {
        EXPECT_EQ(blocks_a[i].size(), blocks_b[i].size()) << what << ", block " << i;
        EXPECT_TRUE(blocks_a[i] == blocks_b[i]) << what << ": block " << i << " differs";
    }
}

// fill changes metadata that already holds a small colour profile, XMP and artist. That lets
// expect check that the neighbours survive when one oversized block is left out.
struct LimitCase {
    const char* name;
    void (*fill)(FileMetadata*);
    // On the in-process result: what is kept and what left out.
    void (*expect)(const FileMetadata&, const FileMetadata& written);
};

// 104 MiB over 13 blocks, as the last case has it, makes 8 MiB or 8,388,608 bytes for each block.
// The sizes in the cases are chosen around that number and have to be reworked if it changes.
const std::size_t kLimit = kMaxMetadataBlock;

const LimitCase kLimitCases[] = {
    {"caption of 3,000,000 characters: 6 MB in the file, 9 MB as UTF-8",
     [](FileMetadata* m) { m->descriptive.caption = three_byte_text(3000000); },
     [](const FileMetadata& d, const FileMetadata& m) {
         // The limit applies to the UTF-8 text and not to its size in the file: 3,000,000
         // characters take 6,000,000 bytes there, which would fit, but 9,000,000 as UTF-8, which
         // do not.
         EXPECT_EQ(d.descriptive.caption, "");
         EXPECT_EQ(d.descriptive.artist, m.descriptive.artist);
     }},
    {"caption of exactly the limit as UTF-8",
     [](FileMetadata* m) { m->descriptive.caption = three_byte_text((kLimit - 2) / 3) + "\xC3\xA9"; },
     [](const FileMetadata& d, const FileMetadata& m) {
         // (8,388,608 - 2) / 3 is 2,796,202 characters of three bytes, or 8,388,606 bytes; the
         // two-byte character at the end reaches the limit exactly. This works because the limit
         // less 2 is divisible by 3.
         ASSERT_EQ(d.descriptive.caption.size(), kLimit);
         EXPECT_TRUE(d.descriptive.caption == m.descriptive.caption);
     }},
    {"caption one UTF-8 byte over the limit",
     [](FileMetadata* m) { m->descriptive.caption = three_byte_text((kLimit - 2) / 3) + "\xC3\xA9" "a"; },
     [](const FileMetadata& d, const FileMetadata&) { EXPECT_EQ(d.descriptive.caption, ""); }},
    {"artist of exactly the limit",
     [](FileMetadata* m) { m->descriptive.artist.assign(kLimit, 'a'); },
     [](const FileMetadata& d, const FileMetadata& m) {
         EXPECT_TRUE(d.descriptive.artist == m.descriptive.artist);
     }},
    {"artist one byte over the limit",
     [](FileMetadata* m) { m->descriptive.artist.assign(kLimit + 1, 'a'); },
     [](const FileMetadata& d, const FileMetadata&) { EXPECT_EQ(d.descriptive.artist, ""); }},
    {"XMP of exactly the limit", [](FileMetadata* m) { m->xmp.assign(kLimit, ' '); },
     [](const FileMetadata& d, const FileMetadata& m) { EXPECT_TRUE(d.xmp == m.xmp); }},
    {"XMP one byte over the limit", [](FileMetadata* m) { m->xmp.assign(kLimit + 1, ' '); },
     [](const FileMetadata& d, const FileMetadata& m) {
         // The block is dropped whole and not shortened, and the colour profile beside it must
         // still come through.
         EXPECT_TRUE(d.xmp.empty());
         EXPECT_EQ(d.icc_profile, m.icc_profile);
     }},
    {"Exif and GPS directories of 5 MB each", [](FileMetadata* m) {
         m->exif = exif_with_values(5000000, 5000000);
     },
     [](const FileMetadata& d, const FileMetadata& m) {
         // Each directory would fit alone, but their values add up to 10,000,000 bytes. The limit
         // counts the two together, and both are dropped.
         EXPECT_TRUE(d.exif.empty());
         EXPECT_EQ(d.xmp, m.xmp);
     }},
    {"an Exif directory over the limit on its own", [](FileMetadata* m) {
         m->exif = exif_with_values(kLimit + 100, 10);
     },
     [](const FileMetadata& d, const FileMetadata&) { EXPECT_TRUE(d.exif.empty()); }},
    {"Exif and GPS directories of 4 MB each, together just under the limit",
     [](FileMetadata* m) { m->exif = exif_with_values(4000000, 4000000); },
     [](const FileMetadata& d, const FileMetadata&) {
         // More than 8,000,000 bytes means that the values of both directories were kept, since
         // either one alone has about half of that.
         EXPECT_GT(d.exif.size(), 8000000u);
         EXPECT_LE(d.exif.size(), kLimit);
     }},
    {"every block and field at the limit, 104 MiB in all",
     [](FileMetadata* m) {
         m->icc_profile = pattern_bytes(kLimit, 2);
         m->xmp.assign(kLimit, ' ');
         m->iptc = pattern_bytes(kLimit, 3);
         // This block stays a little under the limit, because the directory structure takes space
         // besides the 8,000,000 bytes of values.
         m->exif = exif_with_values(4000000, 4000000);
         DescriptiveFields& t = m->descriptive;
         t.caption = three_byte_text((kLimit - 2) / 3) + "\xC3\xA9";
         for (std::string* text : {&t.image_description, &t.camera_make, &t.camera_model,
                                   &t.software, &t.date_time, &t.artist, &t.copyright,
                                   &t.host_computer})
             text->assign(kLimit, static_cast<char>('a' + (text - &t.image_description) % 26));
     },
     [](const FileMetadata& d, const FileMetadata& m) {
         std::size_t kept = 0, total = 0;
         for_each_metadata_block(d, [&](const auto& block) {
             total += block.size();
             kept += block.empty() ? 0 : 1;
         });
         // Four binary blocks (colour profile, XMP, IPTC and Exif), the caption and the eight
         // other texts make 13. A new metadata field changes this number and needs filling above.
         EXPECT_EQ(kept, 13u);
         // Twelve blocks are filled to the limit exactly, and Exif adds more than 8,000,000 bytes,
         // so the total has to exceed twelve limits. It also shows that no limit on the sum cuts
         // in.
         EXPECT_GT(total, std::size_t{12} * kLimit);
         EXPECT_TRUE(d.iptc == m.iptc);
         EXPECT_TRUE(d.descriptive.host_computer == m.descriptive.host_computer);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, because SandboxDecode already derives from ::testing::Test;
// TestWithParam would bring in a second copy of that base.
class SandboxMetadataLimit : public SandboxDecode,
                             public ::testing::WithParamInterface<LimitCase> {};

// A block over the limit is left out, the same in the child as in process,
// and the pixels open either way.
TEST_P(SandboxMetadataLimit, BothDecodesKeepAndLeaveOutTheSame) {
    FixtureSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.metadata.icc_profile = adobe_rgb_profile();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    spec.metadata.xmp.assign(xmp.begin(), xmp.end());
    spec.metadata.descriptive.artist = "Ada Lovelace";
    // Runs after the small defaults are set, so a case replaces just the blocks it is about.
    // Called earlier, its XMP or artist would be overwritten.
    GetParam().fill(&spec.metadata);
    const std::string path = write("limit.jxr", spec);
    for (DecodeDepth depth : {DecodeDepth::Narrow, DecodeDepth::Full}) {
        const std::string what = depth == DecodeDepth::Full ? "full" : "narrow";
        const Result sandboxed = run(decode_jxr_sandboxed, path, depth);
        const Result in_process = run(decode_jxr_in_process, path, depth);
        // An oversized block is no error: both decodes must succeed without it. Ending here on
        // failure also keeps the checks below from comparing the metadata of failed decodes.
        ASSERT_EQ(in_process.err, ErrorCode::None) << what;
        ASSERT_EQ(sandboxed.err, ErrorCode::None) << what;
        EXPECT_FALSE(sandboxed.pixels.empty()) << what;
        EXPECT_TRUE(sandboxed.pixels == in_process.pixels) << what << ": the pixels differ";
        expect_same_metadata(sandboxed.image.metadata, in_process.image.metadata, what);
        // Checking the in-process result is enough, since the sandboxed metadata has just been
        // compared with it block by block.
        GetParam().expect(in_process.image.metadata, spec.metadata);
        expect_no_child_left(what);
    }
}

INSTANTIATE_TEST_SUITE_P(SandboxLimits, SandboxMetadataLimit, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // descriptive names cannot be used. The index gives Case0 to Case10;
                             // adding a case in the middle renumbers the later ones.
                             return "Case" + std::to_string(i.index);
                         });

// What the child's rule keeps always fits the parent's reading, and a
// block it would not keep never does.
TEST(SandboxReply, MetadataAtTheLimitInEveryBlockIsAccepted) {
    FileMetadata m;
    // The generic lambda fills byte vectors and strings alike, and walking the fields includes any
    // that for_each_metadata_block learns of later.
    for_each_metadata_block(m, [](auto& block) { block.assign(kMaxMetadataBlock, 'm'); });
    const std::vector<U8> bytes = metadata_bytes(m);
    // max_metadata_bytes must cover all blocks at their limit plus the sizes stored with them.
    // Were it smaller, metadata the child may rightly keep would be too long for it.
    EXPECT_LE(bytes.size(), max_metadata_bytes());
    FileMetadata back;
    ASSERT_TRUE(metadata_from(bytes, &back));
    EXPECT_EQ(back.descriptive.host_computer.size(), kMaxMetadataBlock);

    FileMetadata over;
    over.descriptive.caption.assign(kMaxMetadataBlock + 1, 'c');
    // metadata_bytes writes the oversized caption as it is, so the refusal has to come from the
    // reading side, even with a single block one byte too long.
    EXPECT_FALSE(metadata_from(metadata_bytes(over), &back));
}

TEST(SandboxReply, ProgressRecordsCarryOnlyAGrowingStep) {
    // A step is accepted when it is greater than the last one and at most kProgressSteps; the two
    // accepted records here are the first and the final step.
    EXPECT_TRUE(is_progress_after(progress_reply(1), 0));
    EXPECT_TRUE(is_progress_after(progress_reply(kProgressSteps), kProgressSteps - 1));
    EXPECT_FALSE(is_progress_after(progress_reply(5), 5)) << "no step further";
    EXPECT_FALSE(is_progress_after(progress_reply(4), 5)) << "a step back";
    EXPECT_FALSE(is_progress_after(progress_reply(kProgressSteps + 1), 0)) << "past the end";
    Reply more = progress_reply(3);
    // A progress record may carry nothing but its kind and step. Step 3 after 0 would be accepted,
    // so the width alone causes the refusal.
    more.width = 7;
    EXPECT_FALSE(is_progress_after(more, 0)) << "a field besides the step";
    Reply done = progress_reply(3);
    // Here too the step is a good one, and the changed kind is what must be refused.
    done.kind = static_cast<U32>(ReplyKind::Done);
    EXPECT_FALSE(is_progress_after(done, 0)) << "another kind";
}

TEST(SandboxReply, FailuresTheChildCannotFindAreRejected) {
    DecodedImage image;
    image.failure.kind = FailureKind::ImageDataCut;
    image.failure.file_size = 100;
    image.failure.begins = 40;
    image.failure.declared = 90;
    DecodedImage back;
    // The same image with a failure the child can find passes first, which shows that the refusals
    // in the loop come from the changed kind.
    ASSERT_TRUE(image_from(reply_from(ReplyKind::Done, image), &back));
    EXPECT_EQ(back.failure.kind, FailureKind::ImageDataCut);
    EXPECT_EQ(back.failure.begins, 40u);
    EXPECT_EQ(back.failure.declared, 90u);
    // A crash or a timeout ends the child, so the parent alone can establish it. A reply in which
    // the child reports its own death contradicts itself and is refused.
    for (FailureKind parents : {FailureKind::DecoderCrashed, FailureKind::TimeLimit}) {
        image.failure.kind = parents;
        EXPECT_FALSE(image_from(reply_from(ReplyKind::Done, image), &back));
    }
    image.failure.kind = FailureKind::NotJpegXr;
    image.failure.first_count = 5;
    EXPECT_FALSE(image_from(reply_from(ReplyKind::Done, image), &back));
}

}  // namespace
#endif  // JXR_SANDBOX
