// SPDX-License-Identifier: GPL-3.0-or-later
// PKAllocAligned and PKFreeAligned for the fuzz targets, taking the place of
// jxrlib's (which it calls through its PLT, so its own calls come here too).
//
// jxrlib's version pads each block by up to the alignment, so a pixel buffer
// that is a little too small goes unnoticed by ASan. Here each block has
// exactly the size asked for, followed by poisoned guard bytes: instrumented
// code touching them is reported at once, and a write by jxrlib itself (not
// instrumented) is found from the guard's pattern when the block is freed
// or checked. Sizes above a limit fail like a real allocation failure, so
// declared image sizes do not run into the fuzzer's memory limit or slow it.
#include <unistd.h>

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "alloc_guard.h"
#include "core/jxr/jxrlib.h"

namespace {

constexpr U8 kGuardByte = 0xA5;

struct Block {
    void* base;
    std::size_t size;
    std::size_t guard;
    void* caller;
};

// The fuzz targets are single-threaded, like the plug-in.
std::unordered_map<void*, Block>& blocks() {
    static auto* map = new std::unordered_map<void*, Block>();
    return *map;
}

}  // namespace

std::size_t guard_alloc_limit() {
    static const std::size_t limit = [] {
        const char* env = std::getenv("JXR_FUZZ_ALLOC_LIMIT_MB");
        const unsigned long mb = env != nullptr ? std::strtoul(env, nullptr, 10) : 4;
        return static_cast<std::size_t>(mb) << 20;
    }();
    return limit;
}

namespace {

void describe_caller(void* pc) {
    char text[512] = "?";
    __sanitizer_symbolize_pc(pc, "%p %F %L", text, sizeof text);
    std::fprintf(stderr, "    allocated by: #1 %s\n", text);
}

[[noreturn]] void report(const char* what, const void* user, const Block* b, std::size_t at) {
    std::fprintf(stderr, "==%d==ERROR: JXR-FUZZ-GUARD: %s", static_cast<int>(getpid()), what);
    if (b != nullptr)
        std::fprintf(stderr, " (%zu-byte block at %p, guard byte %zu changed)\n", b->size, user, at);
    else
        std::fprintf(stderr, " (%p)\n", user);
    __sanitizer_print_stack_trace();
    if (b != nullptr) describe_caller(b->caller);
    std::fprintf(stderr, "SUMMARY: JXR-FUZZ-GUARD: %s\n", what);
    std::abort();
}

void check(void* user, const Block& b) {
    U8* end = static_cast<U8*>(user) + b.size;
    ASAN_UNPOISON_MEMORY_REGION(end, b.guard);
    for (std::size_t i = 0; i < b.guard; ++i)
        if (end[i] != kGuardByte) report("write past the end of a PKAllocAligned block", user, &b, i);
    ASAN_POISON_MEMORY_REGION(end, b.guard);
}

}  // namespace

void guard_check(const void* p) {
    if (p == nullptr) return;
    auto it = blocks().find(const_cast<void*>(p));
    if (it == blocks().end()) report("check of a block not from PKAllocAligned", p, nullptr, 0);
    check(it->first, it->second);
}

std::size_t guard_live_blocks() { return blocks().size(); }

extern "C" ERR PKAllocAligned(void** ppv, size_t cb, size_t iAlign) {
    void* caller = __builtin_return_address(0);
    *ppv = nullptr;
    if (cb > guard_alloc_limit()) return WMP_errOutOfMemory;
    std::size_t align = sizeof(void*);
    while (align < iAlign) align *= 2;
    // A guard as long as the block (within bounds) catches long overruns
    // such as a whole image written at too wide a stride.
    const std::size_t guard = std::min<std::size_t>(cb, std::size_t{1} << 20) + 256;
    // calloc, like jxrlib's version: callers rely on the zero fill, and
    // large blocks then cost no time until they are written.
    U8* base = static_cast<U8*>(std::calloc(1, cb + guard + align));
    if (base == nullptr) return WMP_errOutOfMemory;
    U8* user = base + (align - reinterpret_cast<std::uintptr_t>(base) % align) % align;
    ASAN_POISON_MEMORY_REGION(base, static_cast<std::size_t>(user - base));
    std::memset(user + cb, kGuardByte, guard);
    ASAN_POISON_MEMORY_REGION(user + cb, guard);
    blocks()[user] = Block{base, cb, guard, caller};
    *ppv = user;
    return WMP_errSuccess;
}

extern "C" ERR PKFreeAligned(void** ppv) {
    if (ppv == nullptr || *ppv == nullptr) return WMP_errSuccess;
    auto it = blocks().find(*ppv);
    if (it == blocks().end()) report("PKFreeAligned of a block not from PKAllocAligned", *ppv, nullptr, 0);
    check(it->first, it->second);
    U8* end = static_cast<U8*>(it->first) + it->second.size;
    ASAN_UNPOISON_MEMORY_REGION(it->second.base, static_cast<std::size_t>(end + it->second.guard -
                                                                          static_cast<U8*>(it->second.base)));
    std::free(it->second.base);
    blocks().erase(it);
    *ppv = nullptr;
    return WMP_errSuccess;
}
