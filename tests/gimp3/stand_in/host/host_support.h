// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 2.10 suite's dialog answerer (tests/host/display_answer.cpp)
// needs only work_path and read_file, which the GIMP 3 support gives under
// the same names: this header stands in for the 2.10 one when the GIMP 3
// driver compiles it.
#pragma once

#include "gimp3/host3_support.h"
