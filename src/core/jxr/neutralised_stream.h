// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only view of a stream in which chosen container entries carry a
// tag jxrlib's decoder skips silently, so that it never parses them.
#pragma once

#include <vector>

#include "core/jxr/jxrlib.h"

// Wraps `inner`, taking it over: the wrapper's Close closes both. Reads see
// the tag of each entry starting at a file offset in `entries` as
// ImageDataDiscard. WMP_errOutOfMemory when the wrapper cannot be allocated
// (`inner` is then still the caller's).
ERR wrap_neutralised(WMPStream* inner, const std::vector<U32>& entries, WMPStream** out);
