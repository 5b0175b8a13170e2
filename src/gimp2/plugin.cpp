// SPDX-License-Identifier: GPL-3.0-or-later
// The procedures' arguments, texts and registration in query, and run's dispatch by name.
#include "gimp2/plugin.h"

#include <cstring>
#include <string>

#include <glib/gi18n-lib.h>

#include "gimp2/hdr_filter.h"
#include "gimp2/load_image.h"
#include "gimp2/load_thumbnail.h"
#include "gimp2/return_values.h"
#include "gimp2/save_full_precision.h"
#include "gimp2/save_image.h"
#include "shell/catalogs.h"
#include "shell/registration.h"

namespace {

// Describes the plug-in's procedures to the host and dispatches the calls to them. query installs
// each procedure with its argument table and then registers the file handlers by name; run later
// gets a procedure's name and its parameters, compares the name with the same constants and hands
// over to the matching body. The bodies read their parameters by position, so the order of the
// entries in these tables is bound to the indexes used there.
constexpr char kMenuLabel[] = N_("JPEG XR image");
// N_ marks the text for the translators and yields it unchanged, which a constant initialiser
// needs: a call to gettext could not stand here.
constexpr char kFullPrecisionMenuLabel[] = N_("JPEG XR image (full precision)");
// The host picks the handler with the lowest number on its own (by
// extension, MIME type or magic); the full-precision ones are chosen by name
// or from the file-type list, so "file-jxr-save" (0) stays the handler of
// Export to and of names ending in .jxr.
constexpr gint kFullPrecisionPriority = 100;

// Shared by both load procedures. The host accepts a load handler only if it begins with an
// integer and two strings, and run_load takes the file name from index 1.
const GimpParamDef kLoadArgs[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
     const_cast<gchar*>("Interactive, non-interactive")},
    {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
     const_cast<gchar*>("The name of the file to load")},
    {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
};

// The status is not listed: it comes first in the returned array, so the image declared here is
// element 1 there.
const GimpParamDef kLoadReturnValues[] = {
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Output image")},
};

// There is no run mode here, so the file name is at index 0 and the size at index 1, where
// load_thumbnail reads them.
const GimpParamDef kThumbnailArgs[] = {
    {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
     const_cast<gchar*>("The name of the file to load")},
    {GIMP_PDB_INT32, const_cast<gchar*>("thumb-size"),
     const_cast<gchar*>("Preferred thumbnail size")},
};

// With the status in front these five make the six values load_thumbnail returns: image at 1,
// width at 2, height at 3, type at 4 and layer count at 5.
const GimpParamDef kThumbnailReturnValues[] = {
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Thumbnail image")},
    {GIMP_PDB_INT32, const_cast<gchar*>("image-width"),
     const_cast<gchar*>("Width of full-sized image")},
    {GIMP_PDB_INT32, const_cast<gchar*>("image-height"),
     const_cast<gchar*>("Height of full-sized image")},
    {GIMP_PDB_INT32, const_cast<gchar*>("image-type"),
     const_cast<gchar*>("Type of full-sized image")},
    {GIMP_PDB_INT32, const_cast<gchar*>("num-layers"),
     const_cast<gchar*>("Number of layers in full-sized image")},
};

// The host requires the first five arguments, with these types and in this order, of a save
// handler. The codec settings follow at indexes 5 to 9, so a new one belongs at the end.
const GimpParamDef kSaveArgs[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
     const_cast<gchar*>("Interactive, non-interactive")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Drawable to save")},
    {GIMP_PDB_STRING, const_cast<gchar*>("filename"),
     const_cast<gchar*>("The name of the file to save the image in")},
    {GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"), const_cast<gchar*>("The name entered")},
    {GIMP_PDB_INT32, const_cast<gchar*>("quality"),
     const_cast<gchar*>("Quality of saved image (0 <= quality <= 100, 100 = lossless)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("alpha-quality"),
     const_cast<gchar*>("Quality of alpha channel (0 <= quality <= 100, 100 = lossless)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("overlap"),
     const_cast<gchar*>("Overlap level (0 = auto, 1 = none, 2 = one level, 3 = two level)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("subsampling"),
     const_cast<gchar*>("Chroma subsampling (0 = Y-only, 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("tiling"),
     const_cast<gchar*>("Tiling (0 = none, 1 = 256 x 256, 2 = 512 x 512, 3 = 1024 x 1024)")},
};

// The arguments of "file-jxr-save" and the sample format.
const GimpParamDef kFullPrecisionSaveArgs[] = {
    kSaveArgs[0], kSaveArgs[1], kSaveArgs[2], kSaveArgs[3], kSaveArgs[4], kSaveArgs[5],
    kSaveArgs[6], kSaveArgs[7], kSaveArgs[8], kSaveArgs[9],
    {GIMP_PDB_INT32, const_cast<gchar*>("sample-format"),
     const_cast<gchar*>("Sample format (0 = as the image, 1 = 8-bit, 2 = 16-bit integer, "
                        "3 = half float, 4 = float)")},
};
// The table above copies indexes 0 to 9 by hand, which puts the sample format at index 10. An
// eleventh entry in kSaveArgs would be missing from that copy, so the build stops here until both
// are changed together.
static_assert(G_N_ELEMENTS(kSaveArgs) == 10, "the full-precision arguments repeat all ten");

// The texts the plug-in shows itself (dialogs, messages) in the user's language.
void start_translations() {
    const std::string folder = catalog_folder();
    bindtextdomain(GETTEXT_PACKAGE, folder.c_str());
    // GTK takes UTF-8 text, so gettext has to return it whatever character set the locale uses.
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    // Sets the default domain for plain gettext calls; the _ macro of gi18n-lib names its domain
    // itself.
    textdomain(GETTEXT_PACKAGE);
}

}  // namespace

// main hands this table to gimp_main, which calls back through it. The fields are positional, and
// a null init or quit means that there is nothing to call at that point.
const GimpPlugInInfo PLUG_IN_INFO = {
    nullptr,  // init
    nullptr,  // quit
    query,
    run,
};

// Runs when the host asks what the plug-in offers, not for an ordinary call. A handler can be
// registered only for a procedure that is already installed, so the order within each group
// matters.
void query() {
    // The host translates the menu labels and blurbs with this domain where
    // it shows them; the procedure database keeps them in English.
    gimp_plugin_domain_register(GETTEXT_PACKAGE, catalog_folder().c_str());
    // The two counts come from the tables themselves, so an added entry needs no change here. The
    // null before GIMP_PLUGIN is the list of image types, which a loader has no use for.
    gimp_install_procedure(kLoadProcedure, "Loads JPEG XR images", "Loads JPEG XR image files.",
                           kAuthor, kAuthor, kDate, kMenuLabel, nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(kLoadArgs), G_N_ELEMENTS(kLoadReturnValues), kLoadArgs,
                           kLoadReturnValues);
    gimp_register_file_handler_mime(kLoadProcedure, kMimeType);
    // The magic lets the host recognise a file by its first bytes when the name does not tell.
    gimp_register_magic_load_handler(kLoadProcedure, kExtensions, "", kMagic);

    // Takes the same tables as the plain loader, so a change to the load arguments reaches both
    // procedures.
    gimp_install_procedure(kLoadFullPrecisionProcedure, N_("Loads JPEG XR images at full precision"),
                           N_("Loads JPEG XR image files keeping every value they hold: 16-bit "
                           "files as 16-bit images, half, float and fixed-point files as linear "
                           "floating-point images with values above 1.0 and below 0 intact."),
                           kAuthor, kAuthor, kDate, kFullPrecisionMenuLabel, nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(kLoadArgs), G_N_ELEMENTS(kLoadReturnValues), kLoadArgs,
                           kLoadReturnValues);
    gimp_register_file_handler_mime(kLoadFullPrecisionProcedure, kMimeType);
    gimp_register_magic_load_handler(kLoadFullPrecisionProcedure, kExtensions, "", kMagic);
    gimp_register_file_handler_priority(kLoadFullPrecisionProcedure, kFullPrecisionPriority);

    // The Open dialog's previews, which would otherwise load the whole file.
    gimp_install_procedure(kLoadThumbnailProcedure, N_("Loads a preview of a JPEG XR image"),
                           N_("Loads a small 8-bit version of a JPEG XR image file, decoded at a "
                              "reduced resolution where the file allows it."),
                           kAuthor, kAuthor, kDate, nullptr, nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(kThumbnailArgs), G_N_ELEMENTS(kThumbnailReturnValues),
                           kThumbnailArgs, kThumbnailReturnValues);
    // One thumbnail procedure serves both loaders, so the preview is the same whichever of them
    // opens the file. It has to be installed before these two calls.
    gimp_register_thumbnail_loader(kLoadProcedure, kLoadThumbnailProcedure);
    gimp_register_thumbnail_loader(kLoadFullPrecisionProcedure, kLoadThumbnailProcedure);

    // The star stands for "with or without alpha": RGB is taken either way, grey and indexed
    // without alpha. A save returns nothing but its status, hence the count of 0 and the null
    // table.
    gimp_install_procedure(kSaveProcedure, "Saves JPEG XR images", "Saves JPEG XR image files.",
                           kAuthor, kAuthor, kDate, kMenuLabel, "RGB*, GRAY, INDEXED", GIMP_PLUGIN,
                           G_N_ELEMENTS(kSaveArgs), 0, kSaveArgs, nullptr);
    // Registered for the one extension, unlike the full-precision export below, which takes the
    // whole list.
    gimp_register_save_handler(kSaveProcedure, "jxr", "");
    gimp_register_file_handler_mime(kSaveProcedure, kMimeType);

    // Grey with alpha is taken here, unlike in the plain export, and indexed images are not.
    gimp_install_procedure(kFullPrecisionSaveProcedure, N_("Saves JPEG XR images at full precision"),
                           N_("Saves JPEG XR image files with 8-bit, 16-bit, half or float samples."),
                           kAuthor, kAuthor, kDate, kFullPrecisionMenuLabel, "RGB*, GRAY*",
                           GIMP_PLUGIN, G_N_ELEMENTS(kFullPrecisionSaveArgs), 0,
                           kFullPrecisionSaveArgs, nullptr);
    // The only export for .wdp and .hdp names, so GIMP asks nothing there;
    // for .jxr, "file-jxr-save" comes first.
    gimp_register_save_handler(kFullPrecisionSaveProcedure, kExtensions, "");
    gimp_register_file_handler_mime(kFullPrecisionSaveProcedure, kMimeType);
    gimp_register_file_handler_priority(kFullPrecisionSaveProcedure, kFullPrecisionPriority);

    // The filter brings its own arguments and texts; run knows it by kHdrFilterProcedure.
    install_hdr_filter();
}

// Compares the name with each procedure in turn and returns after the one that matches. What falls
// through, an unknown name or a thumbnail call with too few parameters, is answered with a calling
// error.
void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
         GimpParam** return_vals) {
    // libgimp is C: nothing may escape from here.
    try {
        // Comes before the dispatch so that the messages of every body are translated, and inside
        // the try block because it builds a std::string, which can throw.
        start_translations();
        if (std::strcmp(name, kLoadProcedure) == 0) {
            load_image(param, nreturn_vals, return_vals);
            return;
        }
        if (std::strcmp(name, kLoadFullPrecisionProcedure) == 0) {
            load_image_full_precision(param, nreturn_vals, return_vals);
            return;
        }
        // load_thumbnail is not given nparams, so the two parameters it reads are checked here.
        if (std::strcmp(name, kLoadThumbnailProcedure) == 0 && nparams >= 2) {
            load_thumbnail(param, nreturn_vals, return_vals);
            return;
        }
        if (std::strcmp(name, kSaveProcedure) == 0) {
            save_image(nparams, param, nreturn_vals, return_vals);
            return;
        }
        if (std::strcmp(name, kFullPrecisionSaveProcedure) == 0) {
            save_full_precision(nparams, param, nreturn_vals, return_vals);
            return;
        }
        if (std::strcmp(name, kHdrFilterProcedure) == 0) {
            run_hdr_filter(nparams, param, nreturn_vals, return_vals);
            return;
        }
        // The count stays at 1: the host gets the status without a message.
        start_return_values(nreturn_vals, return_vals, GIMP_PDB_CALLING_ERROR);
    } catch (...) {
        // Starts a new array, so nothing a body had filled in before it threw is reported.
        const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                    GIMP_PDB_EXECUTION_ERROR);
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, _("An internal error occurred."));
    }
}
