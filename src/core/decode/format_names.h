// SPDX-License-Identifier: GPL-3.0-or-later
// Readable names of JPEG XR pixel formats, for the message that refuses a file.
#pragma once

#include "core/jxr/jxrlib.h"

// The constant name of `format`, or null when the identifier has none.
const char* pixel_format_name(const PKPixelFormatGUID& format);

// "Image has an unsupported pixel format (...)." in a new 128-byte buffer
// from g_malloc_n, owned by the caller.
char* unsupported_format_message(const PKPixelFormatGUID& format);
