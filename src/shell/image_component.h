// SPDX-License-Identifier: GPL-3.0-or-later
// The sample type of an image's precision, which the exports of both shells
// choose the written depth from.
#pragma once

#include <libgimp/gimp.h>

#include "core/encode/sample_format.h"

// Linear or curved alike.
SampleType component_of(GimpPrecision precision);
