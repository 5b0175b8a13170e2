// SPDX-License-Identifier: GPL-3.0-or-later
// The one way this plug-in includes jxrlib. JXRGlue.h is a C header that
// defines function-like min/max macros, which break <algorithm>, <limits>
// and friends when they come later; so the standard headers go first and
// the macros are removed right after.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// jxrlib defines __reserved, which <sys/stat.h> uses: system headers first.
#include <sys/stat.h>
#include <sys/types.h>

extern "C" {
#include <JXRGlue.h>

// Exported by libjxrglue but declared in none of its headers: the bytes the
// encoder's descriptive fields take outside their directory entries.
ERR CalcMetadataOffsetSize(PKImageEncode* pIE, U16* pcInactiveMetadata, U32* pcbMetadataSize);
}

#undef min
#undef max
