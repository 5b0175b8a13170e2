// SPDX-License-Identifier: GPL-3.0-or-later
#include "gimp3/export.h"

#include <gegl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"
#include "core/encode/sample_format.h"
#include "core/encode/write_failure.h"
#include "core/jxr/jxr_holders.h"
#include "core/settings/export_choices.h"
#include "core/settings/full_precision_vals.h"
#include "gimp3/export_dialog.h"
#include "gimp3/export_metadata.h"
#include "gimp3/tone_mapped_export.h"
#include "shell/buffer_pixels.h"
#include "shell/gegl_start.h"
#include "shell/gobject_ptr.h"
#include "shell/registration.h"

namespace {

SampleType component_of(GimpPrecision precision) {
    switch (precision) {
        case GIMP_PRECISION_U8_LINEAR:
        case GIMP_PRECISION_U8_NON_LINEAR:
        case GIMP_PRECISION_U8_PERCEPTUAL: return SampleType::U8;
        case GIMP_PRECISION_U16_LINEAR:
        case GIMP_PRECISION_U16_NON_LINEAR:
        case GIMP_PRECISION_U16_PERCEPTUAL: return SampleType::U16;
        case GIMP_PRECISION_U32_LINEAR:
        case GIMP_PRECISION_U32_NON_LINEAR:
        case GIMP_PRECISION_U32_PERCEPTUAL: return SampleType::U32;
        case GIMP_PRECISION_HALF_LINEAR:
        case GIMP_PRECISION_HALF_NON_LINEAR:
        case GIMP_PRECISION_HALF_PERCEPTUAL: return SampleType::Half;
        case GIMP_PRECISION_FLOAT_LINEAR:
        case GIMP_PRECISION_FLOAT_NON_LINEAR:
        case GIMP_PRECISION_FLOAT_PERCEPTUAL: return SampleType::Float;
        case GIMP_PRECISION_DOUBLE_LINEAR:
        case GIMP_PRECISION_DOUBLE_NON_LINEAR:
        case GIMP_PRECISION_DOUBLE_PERCEPTUAL: return SampleType::Double;
    }
    return SampleType::Float;
}


// True when the image's colour map is exactly black, white (polarity 0) or
// white, black (polarity 1); *polarity is only set then.
bool bilevel_palette_polarity(GimpImage* image, int* polarity) {
    GimpPalette* palette = gimp_image_get_palette(image);
    if (palette == nullptr) return false;
    gint colours = 0;
    gsize size = 0;
    guint8* map = gimp_palette_get_colormap(palette, babl_format("R'G'B' u8"), &colours, &size);
    static const guint8 black_first[6] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    static const guint8 white_first[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    bool bilevel = false;
    if (map && colours == 2 && size == 6) {
        if (std::memcmp(map, black_first, 6) == 0) {
            *polarity = 0;
            bilevel = true;
        } else if (std::memcmp(map, white_first, 6) == 0) {
            *polarity = 1;
            bilevel = true;
        }
    }
    g_free(map);
    return bilevel;
}

// The pixel format an image is written in, and how its rows are read.
struct WrittenFormat {
    const PKPixelFormatGUID* guid;
    const ExportFormat* read;  // null for black/white: the colour indices are read
    U32 bytes_per_pixel;       // of the buffer read
    SampleType depth;
    int polarity;
};

WrittenFormat choose_format(GimpImage* image, GimpDrawable* drawable, int32_t sample_format) {
    const GimpImageBaseType base = gimp_image_get_base_type(image);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    int polarity = 0;
    // "auto" keeps an image indexed to black and white as one bit per pixel;
    // an explicit format writes it as the colour image it shows.
    if (base == GIMP_INDEXED && !alpha && sample_format == 0 &&
        bilevel_palette_polarity(image, &polarity))
        return {&GUID_PKPixelFormatBlackWhite, nullptr, 1, SampleType::U8, polarity};
    SampleType depth = SampleType::U8;
    choose_sample_depth(sample_format, component_of(gimp_image_get_precision(image)), &depth);
    const ExportFormat& f = export_format(depth, export_layout(base != GIMP_GRAY, alpha));
    return {f.guid, &f, f.bytes_per_pixel, depth, 0};
}

struct ExportSettings {
    JxrSaveVals codec;
    int32_t sample_format;
};

ExportSettings settings_of(GimpProcedureConfig* config) {
    ExportSettings s{};
    g_object_get(config, "quality", &s.codec.quality, "alpha-quality", &s.codec.alpha_quality,
                 nullptr);
    s.codec.overlap = gimp_procedure_config_get_choice_id(config, kOverlapChoices.name);
    s.codec.subsampling = gimp_procedure_config_get_choice_id(config, kSubsamplingChoices.name);
    s.codec.tiling = gimp_procedure_config_get_choice_id(config, kTilingChoices.name);
    s.sample_format = gimp_procedure_config_get_choice_id(config, kSampleFormatChoices.name);
    return s;
}

void set_choice(GimpProcedureConfig* config, const ExportChoiceList& list, int32_t id) {
    if (const char* nick = export_choice_nick(list, id)) g_object_set(config, list.name, nick, nullptr);
}

// What an interactive or last-values run starts from. libgimp has put the
// image's own last values in `config` when it has them; else it holds the
// procedure's, which take what the file the image was opened from was coded
// with, or else the sample format "As the image": one image's choice never
// sets another's depth.
void start_from_image(GimpImage* image, GimpProcedureConfig* config) {
    const std::string own = std::string(G_OBJECT_TYPE_NAME(config)) + "-last";
    if (const ParasitePtr last{gimp_image_get_parasite(image, own.c_str())}) return;
    CodedSettings coded;
    if (const ParasitePtr parasite{gimp_image_get_parasite(image, kCodedSettingsParasite)}) {
        guint32 size = 0;
        const auto* data = static_cast<const char*>(gimp_parasite_get_data(parasite.get(), &size));
        if (data && coded_settings_from_text(std::string(data, size), &coded)) {
            set_choice(config, kSubsamplingChoices, coded.subsampling);
            set_choice(config, kOverlapChoices, coded.overlap);
            set_choice(config, kTilingChoices, coded.tiling);
        }
    }
    set_choice(config, kSampleFormatChoices, coded.sample_format);
}

void show_progress(double fraction, void*) noexcept { gimp_progress_update(fraction); }

struct ProgressShown {
    ~ProgressShown() { gimp_progress_end(); }
};

// The export conversion's copy, deleted on every way out.
struct ExportedImage {
    GimpImage* image;
    bool is_copy;
    ~ExportedImage() {
        if (is_copy) gimp_image_delete(image);
    }
};

// Rows read per call to the host: large enough that a transform or a babl
// conversion set up per call costs nothing, small enough that jxrlib starts
// soon.
constexpr gint kRowsPerRead = 128;

// The rows read so far and the encoder's progress, between this thread,
// which reads, and the encoder's, which waits for them.
class RowPipeline {
public:
    static bool wait(U32 end_row, void* self) {
        auto* p = static_cast<RowPipeline*>(self);
        std::unique_lock<std::mutex> lock(p->mutex_);
        p->changed_.wait(lock, [&] { return p->rows_read_ >= end_row || p->stopped_; });
        return p->rows_read_ >= end_row;
    }
    static void report(double fraction, void* self) noexcept {
        static_cast<RowPipeline*>(self)->fraction_.store(fraction);
    }
    void rows_are_read(U32 rows) { update([&] { rows_read_ = rows; }); }
    // Reading failed, or this thread leaves early: the encoder gives up.
    void stop() { update([&] { stopped_ = true; }); }
    void finish() { update([&] { finished_ = true; }); }
    bool wait_finished(std::chrono::milliseconds at_most) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, at_most, [&] { return finished_; });
    }
    bool stopped() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }
    double fraction() const { return fraction_.load(); }

private:
    template <typename F>
    void update(F f) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    U32 rows_read_ = 0;
    bool stopped_ = false;
    bool finished_ = false;
    std::atomic<double> fraction_{0.0};
};

// The encoder's thread, joined on every way out; leaving before all rows
// are read stops it first.
class EncoderThread {
public:
    template <typename F>
    EncoderThread(F run, RowPipeline* pipeline) : pipeline_(pipeline), thread_(run) {}
    ~EncoderThread() {
        if (!pipeline_->wait_finished(std::chrono::milliseconds(0))) pipeline_->stop();
        thread_.join();
    }
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

private:
    RowPipeline* pipeline_;
    std::thread thread_;
};

GimpValueArray* failure(GimpProcedure* procedure, GimpPDBStatusType status, const std::string& text) {
    GError* error = g_error_new_literal(G_FILE_ERROR, 0, text.c_str());
    return gimp_procedure_new_return_values(procedure, status, error);
}

GimpValueArray* export_image(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                             GFile* file, GimpExportOptions* options,
                             GimpProcedureConfig* config) {
    if (auto* r = refuse_tone_mapped_overwrite(procedure, run_mode, image, file)) return r;
    start_gegl(kReadTileCacheBytes);

    GimpImage* flat = image;
    const GimpExportReturn exported = gimp_export_options_get_image(options, &flat);
    const ExportedImage copy{flat, exported == GIMP_EXPORT_EXPORT};
    GList* layers = gimp_image_list_layers(flat);
    GimpDrawable* drawable = layers ? GIMP_DRAWABLE(layers->data) : nullptr;
    g_list_free(layers);
    const char* name = gimp_file_get_utf8_name(file);
    if (drawable == nullptr)
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       write_failure_text(name, "the image has no layer"));

    const GimpImageBaseType base = gimp_image_get_base_type(flat);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    if (run_mode != GIMP_RUN_NONINTERACTIVE) start_from_image(image, config);
    if (run_mode == GIMP_RUN_INTERACTIVE &&
        !run_export_dialog(procedure, config, image, alpha, base != GIMP_GRAY || alpha,
                           component_of(gimp_image_get_precision(flat))))
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);

    ExportSettings settings = settings_of(config);
    const WrittenFormat format = choose_format(flat, drawable, settings.sample_format);
    if (format.read != nullptr) {
        // A script is told before anything is written; last values that
        // another image's format could use take the subsampling this one can.
        const ExportLayout layout = format.read->layout;
        const std::string refusal =
            subsampling_refusal(format.depth, layout, settings.codec.subsampling);
        if (!refusal.empty() && run_mode == GIMP_RUN_NONINTERACTIVE)
            return failure(procedure, GIMP_PDB_CALLING_ERROR,
                           write_failure_text(name, refusal + "."));
        settings.codec.subsampling =
            coded_subsampling(format.depth, layout, settings.codec.subsampling);
    }

    gimp_progress_init_printf("Exporting '%s'", name);
    const ProgressShown progress;

    const gint width = gimp_drawable_get_width(drawable);
    const gint height = gimp_drawable_get_height(drawable);
    gdouble xres = 72.0, yres = 72.0;
    if (!gimp_image_get_resolution(image, &xres, &yres)) xres = yres = 72.0;

    std::size_t row = 0;
    jxr::AlignedBuffer pixels;
    if (!jxr::alloc_pixel_rows(width, height, format.bytes_per_pixel, &row, &pixels))
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       write_failure_text(name, "out of memory"));

    // The image as the user sees it holds the profile, the metadata and the comment.
    FileMetadata metadata;
    collect_export_metadata(image, config, width, height, is_scrgb(format.depth), &metadata);

    gchar* path = g_file_get_path(file);
    const std::string filename = path ? path : "";
    g_free(path);
    if (filename.empty())
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       write_failure_text(name, "not a local file"));

    const GObjectPtr<GeglBuffer> buffer(gimp_drawable_get_buffer(drawable));
    if (!buffer)
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       write_failure_text(name, "its pixels could not be read"));
    int system_error = 0;
    ERR code = 0;
    if (format.read == nullptr) {
        // The colour indices themselves, 0 or 1, packed eight to a byte
        // before anything is coded.
        const GeglRectangle whole = {0, 0, width, height};
        gegl_buffer_get(buffer.get(), &whole, 1.0, gimp_drawable_get_format(drawable),
                        pixels.get(), static_cast<gint>(row), GEGL_ABYSS_NONE);
        pack_bilevel(pixels.get(), static_cast<U32>(width), static_cast<U32>(height));
        const EncodeProgress bar{show_progress, nullptr};
        code = encode_image(filename.c_str(), width, height, (static_cast<U32>(width) + 7) / 8,
                            static_cast<Float>(xres), static_cast<Float>(yres), *format.guid,
                            format.polarity, pixels.get(), &settings.codec, &kFullPrecisionFloat,
                            &metadata, QualityTables::kByDepth, &bar, &system_error);
    } else {
        const Babl* space = base != GIMP_GRAY
                                ? babl_format_get_space(gimp_drawable_get_format(drawable))
                                : nullptr;
        const ProfilePtr profile(base == GIMP_RGB ? gimp_image_get_color_profile(flat) : nullptr);
        const bool linear = is_linear_precision(gimp_image_get_precision(flat));
        RowPipeline pipeline;
        const EncodeProgress bar{&RowPipeline::report, &pipeline};
        const RowSupply supply{&RowPipeline::wait, &pipeline};
        {
            // jxrlib codes the rows read so far while the host sends the next ones;
            // every call to libgimp stays on this thread.
            const EncoderThread encoder([&] {
                code = encode_image(filename.c_str(), width, height, static_cast<U32>(row),
                                    static_cast<Float>(xres), static_cast<Float>(yres),
                                    *format.guid, format.polarity, pixels.get(), &settings.codec,
                                    &kFullPrecisionFloat, &metadata, QualityTables::kByDepth,
                                    &bar, &system_error, &supply);
                pipeline.finish();
            }, &pipeline);
            for (gint y = 0; y < height; y += kRowsPerRead) {
                const gint n = std::min(kRowsPerRead, height - y);
                if (!read_buffer_rows(buffer.get(), space, linear, profile.get(), *format.read,
                                      pixels.get(), row, y, n)) {
                    pipeline.stop();
                    break;
                }
                if (format.depth == SampleType::Float)
                    limit_float_samples(
                        reinterpret_cast<float*>(pixels.get() + static_cast<std::size_t>(y) * row),
                        static_cast<std::size_t>(n) * row / sizeof(float));
                pipeline.rows_are_read(static_cast<U32>(y + n));
                gimp_progress_update(pipeline.fraction());
            }
            while (!pipeline.wait_finished(std::chrono::milliseconds(100)))
                gimp_progress_update(pipeline.fraction());
        }
        if (pipeline.stopped())
            return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                           write_failure_text(name, "its pixels could not be read"));
    }
    if (Failed(code))
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       encode_failure_text(name, code, system_error));
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}

GimpValueArray* run_export(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                           GFile* file, GimpExportOptions* options, GimpMetadata*,
                           GimpProcedureConfig* config, gpointer) noexcept {
    // libgimp is C: nothing may escape from here.
    try {
        return export_image(procedure, run_mode, image, file, options, config);
    } catch (const std::bad_alloc&) {
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                       write_failure_text(gimp_file_get_utf8_name(file), "out of memory"));
    } catch (...) {
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, nullptr);
    }
}

GimpChoice* choice_of(const ExportChoiceList& list) {
    GimpChoice* choice = gimp_choice_new();
    for (std::size_t i = 0; i < list.count; ++i)
        gimp_choice_add(choice, list.items[i].nick, list.items[i].id, list.items[i].label,
                        nullptr);
    return choice;
}

}  // namespace

GimpProcedure* create_export_procedure(GimpPlugIn* plug_in, const gchar* name) {
    GimpProcedure* procedure = gimp_export_procedure_new(
        plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN, FALSE, run_export, nullptr, nullptr);
    gimp_procedure_set_image_types(procedure, "*");
    gimp_procedure_set_menu_label(procedure, "JPEG XR image");
    gimp_procedure_set_documentation(
        procedure, "Exports JPEG XR images",
        "Exports JPEG XR image files with 8-bit, 16-bit, half or float samples.", name);
    gimp_procedure_set_attribution(procedure, kAuthor, kAuthor, kDate);
    GimpFileProcedure* file_procedure = GIMP_FILE_PROCEDURE(procedure);
    gimp_file_procedure_set_format_name(file_procedure, "JPEG XR");
    gimp_file_procedure_set_mime_types(file_procedure, kMimeType);
    gimp_file_procedure_set_extensions(file_procedure, kExtensions);
    GimpExportProcedure* export_procedure = GIMP_EXPORT_PROCEDURE(procedure);
    // Indexed images other than black and white are read as RGB here.
    gimp_export_procedure_set_capabilities(
        export_procedure,
        static_cast<GimpExportCapabilities>(GIMP_EXPORT_CAN_HANDLE_RGB |
                                            GIMP_EXPORT_CAN_HANDLE_GRAY |
                                            GIMP_EXPORT_CAN_HANDLE_INDEXED |
                                            GIMP_EXPORT_CAN_HANDLE_ALPHA),
        nullptr, nullptr, nullptr);

    const QualityTexts texts = quality_texts_for_any_depth();
    const struct {
        const ExportScale& scale;
        const char* label;
        const std::string& tooltip;
    } scales[] = {{kQualityScale, "_Quality", texts.quality_tooltip},
                  {kAlphaQualityScale, "Alpha q_uality", texts.alpha_quality_tooltip}};
    for (const auto& s : scales)
        gimp_procedure_add_int_argument(procedure, s.scale.name, s.label, s.tooltip.c_str(),
                                        s.scale.min, s.scale.max, s.scale.default_value,
                                        G_PARAM_READWRITE);
    for (const ChoiceArgument& argument : kChoiceArguments) {
        const ExportChoiceList& list = *argument.list;
        gimp_procedure_add_choice_argument(procedure, list.name, argument.label, list.tooltip,
                                           choice_of(list),
                                           export_choice_nick(list, list.default_id),
                                           G_PARAM_READWRITE);
    }

    // exiv2 cannot write JPEG XR: the plug-in writes these itself.
    gimp_export_procedure_set_support_exif(export_procedure, TRUE);
    gimp_export_procedure_set_support_iptc(export_procedure, TRUE);
    gimp_export_procedure_set_support_xmp(export_procedure, TRUE);
    gimp_export_procedure_set_support_profile(export_procedure, TRUE);
    gimp_export_procedure_set_support_comment(export_procedure, TRUE);
    return procedure;
}
