// SPDX-License-Identifier: GPL-3.0-or-later
// The one name for a kind of sample: what a decode delivers, what an image
// holds (GIMP's precision without its curve) and what an export writes.
#pragma once

// Decodes deliver and exports write all but U32, which only an image
// holds: it comes last, so that what a decode delivers runs from U8 to
// Double.
enum class SampleType { U8, U16, Half, Float, Double, U32 };
