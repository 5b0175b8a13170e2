// The dialog of "file-jxr-export", built from its arguments by GIMP 3's
// export procedure dialog.
#pragma once

#include <libgimp/gimp.h>

inline constexpr char kQualityTooltip[] =
    "Image quality parameter. The higher the value the better the quality. Choose 100 to "
    "compress the image losslessly.";
inline constexpr char kAlphaQualityTooltip[] =
    "Alpha channel quality parameter. The higher the value the better the quality. Choose 100 "
    "to compress the alpha channel losslessly.";

// Runs the dialog over `config`; true when the user chose Export. Alpha
// quality is offered only with `has_alpha`, subsampling only for colour.
bool run_export_dialog(GimpProcedure* procedure, GimpProcedureConfig* config, GimpImage* image,
                       bool has_alpha, bool is_colour);
