// SPDX-License-Identifier: GPL-3.0-or-later
// The export's pixels from the host to the encoder, the encoder on a thread of its own.
// System headers first: jxrlib's annotation macros (__reserved and friends)
// break them when they come later.
#include <algorithm>
#include <chrono>

#include "core/encode/row_pipeline.h"
#include "gimp3/export_pixels.h"

#include "core/encode/codec_params.h"
#include "core/encode/float_coding.h"
#include "shell/buffer_pixels.h"
#include "shell/gobject_ptr.h"

namespace {

// Rows read per call to the host: large enough that a transform or a babl
// conversion set up per call costs nothing, small enough that jxrlib starts
// soon.
constexpr gint kRowsPerRead = 128;

void show_progress(double fraction, void*) noexcept { gimp_progress_update(fraction); }

// The colour indices themselves, 0 or 1, packed eight to a byte before
// anything is coded.
Error write_bilevel(GimpDrawable* drawable, GeglBuffer* buffer, EncodeRequest request) {
    const GeglRectangle whole = {0, 0, request.width, request.height};
    gegl_buffer_get(buffer, &whole, 1.0, gimp_drawable_get_format(drawable), request.pixels,
                    static_cast<gint>(request.stride), GEGL_ABYSS_NONE);
    pack_bilevel(request.pixels, static_cast<std::uint32_t>(request.width),
                 static_cast<std::uint32_t>(request.height));
    request.stride = (static_cast<std::uint32_t>(request.width) + 7) / 8;
    const EncodeProgress bar{show_progress, nullptr};
    request.progress = &bar;
    return encode_image(request);
}

}  // namespace

bool write_pixels(GimpImage* image, GimpDrawable* drawable, GeglBuffer* buffer,
                  const WrittenFormat& format, EncodeRequest request, Error* error) {
    if (format.read == nullptr) {
        *error = write_bilevel(drawable, buffer, request);
        return true;
    }
    const GimpImageBaseType base = gimp_image_get_base_type(image);
    const Babl* space =
        base != GIMP_GRAY ? babl_format_get_space(gimp_drawable_get_format(drawable)) : nullptr;
    const ProfilePtr profile(base == GIMP_RGB ? gimp_image_get_color_profile(image) : nullptr);
    const bool linear = is_linear_precision(gimp_image_get_precision(image));
    const std::size_t row = request.stride;
    const gint height = request.height;
    RowPipeline pipeline;
    const EncodeProgress bar = pipeline.progress();
    const RowSupply supply = pipeline.supply();
    request.progress = &bar;
    request.supply = &supply;
    {
        // jxrlib codes the rows read so far while the host sends the next ones;
        // every call to libgimp stays on this thread.
        const EncoderThread encoder([&] { *error = encode_image(request); }, &pipeline);
        for (gint y = 0; y < height; y += kRowsPerRead) {
            const gint n = std::min(kRowsPerRead, height - y);
            if (!read_buffer_rows(buffer, space, linear, profile.get(), *format.read,
                                  request.pixels, row, y, n)) {
                pipeline.stop();
                break;
            }
            if (format.depth == SampleType::Float)
                limit_float_samples(
                    reinterpret_cast<float*>(request.pixels + static_cast<std::size_t>(y) * row),
                    static_cast<std::size_t>(n) * row / sizeof(float));
            pipeline.rows_are_read(static_cast<std::uint32_t>(y + n));
            gimp_progress_update(pipeline.fraction());
        }
        while (!pipeline.wait_finished(std::chrono::milliseconds(100)))
            gimp_progress_update(pipeline.fraction());
    }
    return !pipeline.stopped();
}
