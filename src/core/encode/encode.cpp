// SPDX-License-Identifier: GPL-3.0-or-later
// The encode: jxrlib's encoder fed in bands into a temporary file that then replaces the target.

// System headers first: jxrlib's annotation macros (__reserved and friends)
// break them when they come later.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "core/encode/encode.h"
#include "core/jxr/jxr_error.h"
#include "core/jxr/jxr_holders.h"
#include "core/encode/codec_params.h"
#include "core/io/replace_file.h"

namespace {

// Removes the temporary file unless it was committed.
struct ReplaceGuard {
    PendingReplace* pending;
    ~ReplaceGuard() { abandon_replace(pending); }
};

// A file that grows past the process's size limit fails with EFBIG instead
// of ending the process, so the failure is reported and nothing is left.
struct FileSizeSignalIgnored {
    struct sigaction previous {};
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

// jxrlib opens the temporary file again by name: make sure that name still
// leads to the file we created.
bool same_file(int fd, FILE* file) {
    if (file == nullptr) return false;
    struct stat ours;
    struct stat theirs;
    return fstat(fd, &ours) == 0 && fstat(fileno(file), &theirs) == 0 &&
           ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

// The alpha plane's codestream while the image's is still being written:
// jxrlib's banded writer codes the two side by side and copies the alpha
// plane behind the image at the end. Held in memory, so that no second
// file can be left behind. jxrlib sees `stream`, whose state points here.
struct MemoryStream {
    std::vector<U8> bytes;
    std::size_t position = 0;
    WMPStream stream{};

    MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

MemoryStream* owner_of(WMPStream* stream) { return static_cast<MemoryStream*>(stream->state.pvObj); }

// Called by jxrlib: they report a status and never throw.
ERR memory_write(WMPStream* stream, const void* data, std::size_t size) noexcept {
    MemoryStream* m = owner_of(stream);
    if (size > std::numeric_limits<std::size_t>::max() - m->position) return WMP_errBufferOverflow;
    const std::size_t end = m->position + size;
    try {
        if (end > m->bytes.size()) m->bytes.resize(end);
    } catch (...) {
        return WMP_errOutOfMemory;
    }
    if (size != 0) std::memcpy(m->bytes.data() + m->position, data, size);
    m->position = end;
    return WMP_errSuccess;
}

ERR memory_read(WMPStream* stream, void* data, std::size_t size) noexcept {
    MemoryStream* m = owner_of(stream);
    if (m->position > m->bytes.size() || size > m->bytes.size() - m->position)
        return WMP_errFileIO;
    if (size != 0) std::memcpy(data, m->bytes.data() + m->position, size);
    m->position += size;
    return WMP_errSuccess;
}

ERR memory_set_pos(WMPStream* stream, std::size_t position) noexcept {
    owner_of(stream)->position = position;
    return WMP_errSuccess;
}

ERR memory_get_pos(WMPStream* stream, std::size_t* position) noexcept {
    *position = owner_of(stream)->position;
    return WMP_errSuccess;
}

Bool memory_at_end(WMPStream* stream) noexcept {
    const MemoryStream* m = owner_of(stream);
    return m->position >= m->bytes.size();
}

// The record owns the bytes: closing only forgets the stream.
ERR memory_close(WMPStream** stream) noexcept {
    *stream = nullptr;
    return WMP_errSuccess;
}

MemoryStream::MemoryStream() {
    stream.state.pvObj = this;
    stream.fMem = !0;
    stream.Close = memory_close;
    stream.EOS = memory_at_end;
    stream.Read = memory_read;
    stream.Write = memory_write;
    stream.SetPos = memory_set_pos;
    stream.GetPos = memory_get_pos;
}

void report(const EncodeProgress* progress, double fraction) {
    if (progress != nullptr && progress->report != nullptr)
        progress->report(fraction, progress->user_data);
}

// A multiple of 16 (jxrlib takes whole macroblock rows in every band but the
// last), about a hundredth of the image: the bar moves in steps of about 1 %.
U32 band_rows(U32 height) {
    const U32 hundredth = height / 100 + (height % 100 != 0 ? 1 : 0);
    return std::max<U32>(16, (hundredth + 15) / 16 * 16);
}

// jxrlib's banded writer codes the same macroblock rows as its one-call
// WritePixels, in the same order, so the codestream is the same.
ERR write_bands(PKImageEncode* encoder, U32 height, U8* pixels, U32 stride,
                MemoryStream* alpha_plane, const EncodeProgress* progress,
                const RowSupply* supply) {
    // jxrlib only uses the second stream for a planar alpha channel.
    ERR err = encoder->WritePixelsBandedBegin(encoder, &alpha_plane->stream);
    if (Failed(err)) return err;
    const U32 band = band_rows(height);
    // Once the supply gives up, the rest is coded as the buffer holds it:
    // jxrlib releases its coding state only at the end of the bands. The
    // file is then abandoned.
    bool supplied = true;
    for (U32 row = 0; row < height; row += band) {
        const U32 rows = std::min(band, height - row);
        const bool last = rows == height - row;
        if (supplied && supply != nullptr) supplied = supply->wait(row + rows, supply->user_data);
        err = encoder->WritePixelsBanded(encoder, rows, pixels + static_cast<std::size_t>(row) * stride,
                                         stride, last ? !0 : 0);
        if (Failed(err)) return err;
        if (!last && supplied) report(progress, static_cast<double>(row + rows) / height);
    }
    err = encoder->WritePixelsBandedEnd(encoder);
    return Failed(err) || supplied ? err : WMP_errFail;
}

// jxrlib's one-call writer starts a planar alpha channel at an even offset,
// with a zero byte after an image plane of odd length; its banded writer
// copies the alpha plane right behind. Move the plane up by that byte and
// correct the two container entries as jxrlib's WriteContainerPost writes
// them (its "byte count" is where the plane ends), so both give one file.
ERR pad_alpha_plane(PKImageEncode* encoder, const MemoryStream& alpha_plane) {
    auto& wmp = encoder->WMP;
    if (!wmp.bHasAlpha || wmp.wmiSCP.uAlphaMode != 2 || (wmp.nOffAlpha & 1) == 0)
        return WMP_errSuccess;
    const auto size = static_cast<std::size_t>(wmp.nCbAlpha);
    if (wmp.nCbAlpha < 0 || size > alpha_plane.bytes.size()) return WMP_errFail;
    const auto offset = static_cast<U32>(wmp.nOffAlpha + 1);
    WMPStream* out = encoder->pStream;
    const U8 zero = 0;
    ERR err;
    if (Failed(err = out->SetPos(out, offset - 1))) return err;
    if (Failed(err = out->Write(out, &zero, 1))) return err;
    if (Failed(err = out->Write(out, alpha_plane.bytes.data(), size))) return err;
    WmpDE entry{WMP_tagAlphaOffset, WMP_typLONG, 1, offset};
    std::size_t at = wmp.wmiDEMisc.uOffAlphaOffset;
    if (Failed(err = WriteWmpDE(out, &at, &entry, nullptr, nullptr))) return err;
    entry = WmpDE{WMP_tagAlphaByteCount, WMP_typLONG, 1, offset + static_cast<U32>(size)};
    at = wmp.wmiDEMisc.uOffAlphaByteCount;
    if (Failed(err = WriteWmpDE(out, &at, &entry, nullptr, nullptr))) return err;
    wmp.nOffAlpha = static_cast<Long>(offset);
    return err;
}

// jxrlib's code, and the errno of the file operation that failed (0 when
// none did), as our error, worded for the "Could not write" message.
Error encode_error(ERR err, int system_error) {
    Error error = jxr_error(err);
    error.system_errno = system_error;
    if (system_error != 0)
        error.cause = g_strerror(system_error);
    else if (error.code == ErrorCode::OutOfMemory)
        error.cause = _("out of memory");
    else {
        gchar* cause = g_strdup_printf(_("the JPEG XR encoder failed (error %d)"),
                                       static_cast<int>(err));
        error.cause = cause;
        g_free(cause);
    }
    return error;
}

// Everything jxrlib does; all its objects are released when this returns, so
// the file is closed before the caller commits it.
ERR encode_to_temp(const EncodeRequest& request, PendingReplace* pending, int* system_error) {
    // errno is taken where a file operation fails, before the releases below
    // run calls that may change it.
    const auto file_failure = [system_error](ERR err) {
        *system_error = errno;
        return err;
    };
    PKFactory* raw_stream_factory = nullptr;
    if (Failed(PKCreateFactory(&raw_stream_factory, PK_SDK_VERSION))) return WMP_errOutOfMemory;
    const jxr::StreamFactoryPtr stream_factory(raw_stream_factory);

    PKCodecFactory* raw_codec_factory = nullptr;
    if (Failed(PKCreateCodecFactory(&raw_codec_factory, WMP_SDK_VERSION)))
        return WMP_errOutOfMemory;
    const jxr::CodecFactoryPtr codec_factory(raw_codec_factory);

    if (!begin_replace(request.filename, pending)) return file_failure(WMP_errFileIO);

    WMPStream* raw_stream = nullptr;
    ERR err = stream_factory->CreateStreamFromFilename(&raw_stream, pending->write_path.c_str(),
                                                       "wb");
    jxr::StreamPtr stream(raw_stream);  // ours until the encoder takes it
    if (Failed(err)) return file_failure(err);
    if (!same_file(pending->temp_fd, stream->state.file.pFile)) return file_failure(WMP_errFileIO);

    MemoryStream alpha_plane;  // jxrlib never closes it: it may outlive the encoder
    // Declared after the stream, so released before it: an encoder that did
    // not take the stream must be gone before the stream is closed.
    PKImageEncode* raw_encoder = nullptr;
    err = codec_factory->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw_encoder));
    const jxr::EncoderPtr encoder(raw_encoder);
    if (Failed(err)) return err;

    const I32 width = request.width;
    const I32 height = request.height;
    const PKPixelFormatGUID& format = request.format;
    CWMIStrCodecParam record;
    set_codec_params(&request.settings, width, height, format, request.polarity, &record, nullptr,
                     request.float_coding, request.tables);
    err = encoder->Initialize(encoder.get(), stream.get(), &record, sizeof record);
    if (encoder->pStream == stream.get()) stream.release();  // its Release closes it now
    if (Failed(err)) return err;
    set_codec_params(&request.settings, width, height, format, request.polarity, &record,
                     &encoder->WMP.wmiSCP_Alpha, request.float_coding, request.tables);

    if (Failed(err = encoder->SetPixelFormat(encoder.get(), format))) return err;
    if (Failed(err = encoder->SetSize(encoder.get(), width, height))) return err;
    if (Failed(err = encoder->SetResolution(encoder.get(), request.xres, request.yres))) return err;
    // Metadata jxrlib refuses is left out: the pixels matter more.
    if (request.metadata != nullptr) set_encoder_metadata(encoder.get(), *request.metadata);
    FILE* file = encoder->pStream->state.file.pFile;
    errno = 0;
    if (Failed(err = write_bands(encoder.get(), static_cast<U32>(height), request.pixels,
                                 request.stride, &alpha_plane, request.progress,
                                 request.supply)) ||
        Failed(err = pad_alpha_plane(encoder.get(), alpha_plane))) {
        // Deep formats' coding reports a failed write as a general failure:
        // the stream's error flag tells that the file was the cause.
        if (err == WMP_errFileIO || std::ferror(file) != 0) return file_failure(WMP_errFileIO);
        return err;
    }

    // jxrlib ignores some failed writes: errno still tells why, as nothing
    // since has failed.
    if (std::ferror(file) != 0) return file_failure(WMP_errFileIO);
    // jxrlib's Close ignores what fclose reports, so a write-back that fails
    // (a full disk) has to be caught here.
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) return file_failure(WMP_errFileIO);
    return err;
}

}  // namespace

EncodeRequest encode_request(const char* filename, const PKPixelFormatGUID& format, I32 width,
                             I32 height, U32 stride, U8* pixels) {
    EncodeRequest request;
    request.filename = filename;
    request.format = format;
    request.width = width;
    request.height = height;
    request.stride = stride;
    request.pixels = pixels;
    return request;
}

void code_by_depth(EncodeRequest* request) {
    request->float_coding = &kFullPrecisionFloat;
    request->tables = QualityTables::kByDepth;
}

Error encode_image(const EncodeRequest& request) {
    // Banded writing needs at least one row; jxrlib asserts otherwise.
    if (request.width <= 0 || request.height <= 0) return encode_error(WMP_errInvalidArgument, 0);
    // Both save procedures call this from libgimp's run callback: nothing may escape.
    try {
        const FileSizeSignalIgnored no_signal;
        PendingReplace pending;
        const ReplaceGuard guard{&pending};
        int system_error = 0;
        const ERR err = encode_to_temp(request, &pending, &system_error);
        if (Failed(err)) return encode_error(err, system_error);
        if (!commit_replace(&pending)) return encode_error(WMP_errFileIO, errno);
        report(request.progress, 1.0);
        return Error{};
    } catch (const std::bad_alloc&) {
        return encode_error(WMP_errOutOfMemory, 0);
    } catch (...) {
        return encode_error(WMP_errFail, 0);
    }
}
