// SPDX-License-Identifier: GPL-3.0-or-later
// Checks on blocks from the fuzz build's PKAllocAligned (alloc_guard.cpp).
#pragma once

#include <cstddef>

// Aborts with a report when the guard bytes after `p` were written.
void guard_check(const void* p);

// Blocks allocated and not yet freed.
std::size_t guard_live_blocks();

// Sizes above this fail as if memory were short (JXR_FUZZ_ALLOC_LIMIT_MB, 4 by default).
std::size_t guard_alloc_limit();
