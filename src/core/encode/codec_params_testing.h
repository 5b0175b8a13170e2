// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit quantiser table set_codec_params interpolates, for the tests that
// hold its arithmetic against another precision's.
#pragma once

#include <cstdint>

// Rows: scaled quality 0..11; columns: uiDefaultQPIndex, U, V, YHP, UHP, VHP.
extern const int32_t quality_qp_table[12][6];
