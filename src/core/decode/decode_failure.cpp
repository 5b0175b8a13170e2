// SPDX-License-Identifier: GPL-3.0-or-later
// The messages for failed decodes: what was found, in words and counts.
#include "core/decode/decode_failure.h"

#include <glib.h>
#include <string.h>

#include "core/io/file_bytes.h"

namespace {

// jxrlib's names for its codes, in words.
const char* error_name(std::int32_t code) {
    // The names cover only the codes listed here. Any other value, success included, falls to the
    // default, so callers always get a string and never null.
    switch (code) {
        case WMP_errFail: return "failure";
        case WMP_errNotYetImplemented: return "not implemented";
        case WMP_errAbstractMethod: return "abstract method";
        case WMP_errOutOfMemory: return "out of memory";
        case WMP_errFileIO: return "read error";
        case WMP_errBufferOverflow: return "buffer overflow";
        case WMP_errInvalidParameter: return "invalid parameter";
        case WMP_errInvalidArgument: return "invalid argument";
        case WMP_errUnsupportedFormat: return "unsupported format";
        case WMP_errIncorrectCodecVersion: return "incorrect codec version";
        case WMP_errIndexNotFound: return "index not found";
        case WMP_errOutOfSequence: return "out of sequence";
        case WMP_errNotInitialized: return "not initialised";
        case WMP_errIncorrectCodecSubVersion: return "incorrect codec sub-version";
        default: return "unknown error";
    }
}

// Only exactly 1 takes the singular: 0 gives "0 bytes" and 1234 gives "1,234 bytes".
std::string bytes_count(std::uint64_t n) {
    return with_thousands(n) + (n == 1 ? " byte" : " bytes");
}

// Returns a clause without a capital or full stop, because failure_message puts it in parentheses.
// The bytes are packed with the file's first one in the top 8 bits: 0x49492A00 with a count of 2
// reads "49 49", and the low half is ignored.
std::string first_bytes_text(const DecodeFailure& f) {
    std::string hex;
    // The limit of 4 matches the four bytes packed into first_bytes. At i = 4 the unsigned shift
    // amount 24 - 8 * i would wrap round to a huge value.
    for (U32 i = 0; i < f.first_count && i < 4; ++i) {
        // Room for the separating space, two hex digits and the terminating null; the mask with
        // 0xFF keeps the number to two digits.
        char byte[4];
        g_snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ",
                   (f.first_bytes >> (24 - 8 * i)) & 0xFF);
        hex += byte;
    }
    const char* what = f.first_count == 1 ? "byte" : "bytes";
    // Equal counts mean that the bytes shown are the whole file, hence "holds only" instead of
    // "starts with".
    return f.first_count == f.file_size ? std::string("it holds only the ") + what + " " + hex
                                        : std::string("it starts with the ") + what + " " + hex;
}

// "The file ends after ..." for coded data from `begins`. jxrlib's encoder
// records the alpha plane's end as its byte count: only the image's count
// says how much is missing.
std::string data_cut_text(const DecodeFailure& f, const char* part, bool count_known) {
    const std::string ends = "The file ends after " + bytes_count(f.file_size);
    // Offsets count from 0, so a part that begins at file_size has not even its first byte.
    // Returning here also keeps the unsigned subtraction in the last return from wrapping.
    if (f.begins >= f.file_size)
        return ends + ", before its " + part + ", which should begin at byte " +
               with_thousands(f.begins) + ".";
    if (!count_known)
        return ends + ", inside its " + part + ", which begins at byte " +
               with_thousands(f.begins) + ".";
    // With file_size 1500, begins 500 and declared 4000 this reads "The file ends after 1,000 of
    // 4,000 bytes of image data."
    return "The file ends after " + with_thousands(f.file_size - f.begins) + " of " +
           bytes_count(f.declared) + " of " + part + ".";
}

std::string code_text(std::int32_t code) {
    return "error " + std::to_string(code) + ", " + error_name(code);
}

std::string seconds_text(double seconds) {
    char text[32];
    // Three significant digits without trailing zeros: 2.5 stays "2.5" and 30.0 becomes "30".
    g_snprintf(text, sizeof text, "%.3g", seconds);
    return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

std::string not_a_file_text(U32 special) {
    // The cast checks nothing, so the default also catches numbers that match no enumerator.
    switch (static_cast<SpecialFile>(special)) {
        case SpecialFile::Directory: return "This is a directory, not a file.";
        case SpecialFile::Device: return "This is a device, not a file.";
        case SpecialFile::Fifo: return "This is a FIFO (a named pipe), not a file.";
        case SpecialFile::Socket: return "This is a socket, not a file.";
        default: return "This is not a regular file.";
    }
}

std::string size_text(U32 width, U32 height) {
    return with_thousands(width) + " x " + with_thousands(height) + " pixels";
}

std::string signal_text(U32 signal) {
    // sigabbrev_np gives the name without its prefix ("SEGV"), or null for a number it does not
    // know; the message then shows the number itself.
    const char* name = sigabbrev_np(static_cast<int>(signal));
    return name != nullptr ? std::string("signal SIG") + name
                           : "signal " + std::to_string(signal);
}

}  // namespace

std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so an inserted comma never shifts the positions still to come. For
    // 1234567, at = 7 inserts at 4 (1234,567), at = 4 inserts at 1 (1,234,567), and at = 1 ends
    // the loop. Stopping at 3 keeps "999" free of a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Returns null for FailureKind::None, else a new string that the caller releases with g_free. The
// kind decides which fields of `f` are read, and some change meaning with it: `value` is an
// orientation, a signal number or a SpecialFile. A kind without a case here would give an empty
// string, not null.
char* failure_message(const DecodeFailure& f) {
    std::string text;
    switch (f.kind) {
        case FailureKind::None: return nullptr;
        case FailureKind::EmptyFile: text = "The file is empty."; break;
        case FailureKind::NotJpegXr:
            text = "The file is not a JPEG XR image (" + first_bytes_text(f) + ").";
            break;
        case FailureKind::HeaderCut:
            text = "The file ends after " + bytes_count(f.file_size) + ", inside its JPEG XR header.";
            break;
        case FailureKind::HeaderPastEnd:
            text = "The file ends after " + bytes_count(f.file_size) +
                   ", but its JPEG XR header points to byte " + with_thousands(f.begins) + ".";
            break;
        case FailureKind::ImageDataCut: text = data_cut_text(f, "image data", true); break;
        case FailureKind::AlphaDataCut: text = data_cut_text(f, "alpha data", false); break;
        case FailureKind::BadOrientation:
            text = "The file's orientation is " + std::to_string(f.value) +
                   ", which is none of JPEG XR's eight (0 to 7).";
            break;
        case FailureKind::HeaderRefused:
            text = "jxrlib cannot read the file's headers (" + code_text(f.code) + ").";
            break;
        case FailureKind::ImageMismatch:
            text = "The file's coded image has another colour format or bit depth than its "
                   "header declares.";
            break;
        case FailureKind::AlphaMismatch:
            text = "The file's alpha plane has another depth, size or window than its image.";
            break;
        case FailureKind::DecodeFailed:
            text = "jxrlib failed while decoding the image data (" + code_text(f.code) + ").";
            break;
        // Here width and height are the coded image's, set against the header's declared_width and
        // declared_height; for ImplausibleSize the same two fields hold the declared size.
        case FailureKind::SizeMismatch:
            text = "The file's header declares " + size_text(f.declared_width, f.declared_height) +
                   ", but its coded image has " + size_text(f.width, f.height) + ".";
            break;
        case FailureKind::ImplausibleSize:
            text = "The file declares " + size_text(f.width, f.height) + ", more than its " +
                   bytes_count(f.file_size) + " can hold.";
            break;
        case FailureKind::DecoderCrashed:
            // Not "crashed": that is the host's word for the plug-in's own end.
            text = "The JPEG XR decoder died of " + signal_text(f.value) + " on the file's data.";
            break;
        case FailureKind::ForbiddenCall:
            text = "The JPEG XR decoder was stopped: it made a system call its sandbox does not "
                   "allow.";
            break;
        case FailureKind::TimeLimit:
            text = "Decoding took longer than its limit of " + seconds_text(f.seconds) +
                   " and was stopped.";
            break;
        case FailureKind::NotAFile: text = not_a_file_text(f.value); break;
    }
    // The copy is needed because `text` is destroyed on return.
    return g_strdup(text.c_str());
}
