// System headers first: jxrlib's annotation macros (__reserved and friends)
// break them when they come later.
#include <sys/stat.h>

#include <new>

#include "save/encode.h"
#include "common/jxr_holders.h"
#include "save/codec_params.h"
#include "save/replace_file.h"

namespace {

// Removes the temporary file unless it was committed.
struct ReplaceGuard {
    PendingReplace* pending;
    ~ReplaceGuard() { abandon_replace(pending); }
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

// Everything jxrlib does; all its objects are released when this returns, so
// the file is closed before the caller commits it.
ERR encode_to_temp(const char* filename, PendingReplace* pending, I32 width, I32 height,
                   U32 stride, Float xres, Float yres, const PKPixelFormatGUID& format,
                   int polarity, U8* pixels, const JxrSaveVals* settings,
                   const FloatCoding* float_coding, const EncodeMetadata* metadata,
                   QualityTables tables) {
    PKFactory* raw_stream_factory = nullptr;
    if (Failed(PKCreateFactory(&raw_stream_factory, PK_SDK_VERSION))) return WMP_errOutOfMemory;
    const jxr::StreamFactoryPtr stream_factory(raw_stream_factory);

    PKCodecFactory* raw_codec_factory = nullptr;
    if (Failed(PKCreateCodecFactory(&raw_codec_factory, WMP_SDK_VERSION)))
        return WMP_errOutOfMemory;
    const jxr::CodecFactoryPtr codec_factory(raw_codec_factory);

    if (!begin_replace(filename, pending)) return WMP_errFileIO;

    WMPStream* raw_stream = nullptr;
    ERR err = stream_factory->CreateStreamFromFilename(&raw_stream, pending->temp_path.c_str(),
                                                       "wb");
    jxr::StreamPtr stream(raw_stream);  // ours until the encoder takes it
    if (Failed(err)) return err;
    if (!same_file(pending->temp_fd, stream->state.file.pFile)) return WMP_errFileIO;

    // Declared after the stream, so released before it: an encoder that did
    // not take the stream must be gone before the stream is closed.
    PKImageEncode* raw_encoder = nullptr;
    err = codec_factory->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw_encoder));
    const jxr::EncoderPtr encoder(raw_encoder);
    if (Failed(err)) return err;

    CWMIStrCodecParam record;
    set_codec_params(settings, width, height, format, polarity, &record, nullptr, float_coding,
                     tables);
    err = encoder->Initialize(encoder.get(), stream.get(), &record, sizeof record);
    if (encoder->pStream == stream.get()) stream.release();  // its Release closes it now
    if (Failed(err)) return err;
    set_codec_params(settings, width, height, format, polarity, &record,
                     &encoder->WMP.wmiSCP_Alpha, float_coding, tables);

    if (Failed(err = encoder->SetPixelFormat(encoder.get(), format))) return err;
    if (Failed(err = encoder->SetSize(encoder.get(), width, height))) return err;
    if (Failed(err = encoder->SetResolution(encoder.get(), xres, yres))) return err;
    // Metadata jxrlib refuses is left out: the pixels matter more.
    if (metadata != nullptr) set_encoder_metadata(encoder.get(), *metadata);
    if (Failed(err = encoder->WritePixels(encoder.get(), static_cast<U32>(height), pixels, stride)))
        return err;

    // jxrlib's Close ignores what fclose reports, so a write-back that fails
    // (a full disk) has to be caught here.
    FILE* file = encoder->pStream->state.file.pFile;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) return WMP_errFileIO;
    return err;
}

}  // namespace

ERR encode_image(const char* filename, I32 width, I32 height, U32 stride, Float xres, Float yres,
                 PKPixelFormatGUID format, int polarity, U8* pixels,
                 const JxrSaveVals* settings, const FloatCoding* float_coding,
                 const EncodeMetadata* metadata, QualityTables tables) {
    // Called from C: nothing may escape.
    try {
        PendingReplace pending;
        const ReplaceGuard guard{&pending};
        const ERR err = encode_to_temp(filename, &pending, width, height, stride, xres, yres,
                                       format, polarity, pixels, settings, float_coding, metadata,
                                       tables);
        if (Failed(err)) return err;
        if (!commit_replace(&pending)) return WMP_errFileIO;
        return err;
    } catch (const std::bad_alloc&) {
        return WMP_errOutOfMemory;
    } catch (...) {
        return WMP_errFail;
    }
}
