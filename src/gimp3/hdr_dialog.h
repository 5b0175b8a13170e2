// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog "file-jxr-load" shows for an HDR file: how to open it, the
// tone map's controls, and a preview of the whole picture that follows
// them. Built from the procedure's arguments by GIMP 3's procedure dialog.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "core/decode/decode.h"
#include "gimp3/hdr_pixels.h"

inline constexpr char kHdrDialogTitle[] = "Open HDR Image";
// About the longest side of the preview, in pixels.
inline constexpr int kHdrPreviewSize = 512;

// "This image holds HDR values up to 9.6 × SDR white (2300 nits)": the
// automatic peak of `found`, then the largest value, at SDR white
// `sdr_white`.
std::string hdr_found_text(const HdrFinding& found, int sdr_white);

// Runs the dialog over `config`; true when the user chose Open, false on
// Cancel. `found` and `desaturated` are the whole file's findings with
// each gamut step (their automatic peaks are the ones the load works to);
// `preview` is a reduced decode keeping its samples (null pixels: none).
bool run_hdr_dialog(GimpProcedure* procedure, GimpProcedureConfig* config,
                    const HdrFinding& found, const HdrFinding& desaturated,
                    const DecodedImage& preview);
