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
}

#undef min
#undef max
