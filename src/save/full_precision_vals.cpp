/*
 * Checks the full-precision save settings and turns them into a versioned block of bytes and back.
 * Reading goes from size to version to value ranges, and a block that fails one step is refused
 * whole.
 */
#include "save/full_precision_vals.h"

#include <cstring>

bool full_precision_vals_in_range(const JxrFullPrecisionVals& vals) {
    return save_vals_in_range(vals.codec) && vals.sample_format >= 0 &&
           vals.sample_format <= kLastSampleFormat;
}

bool full_precision_vals_from_store(const void* data, std::size_t size,
                                    JxrFullPrecisionVals* vals) {
    if (data == nullptr || vals == nullptr || size < sizeof(int32_t)) return false;
    int32_t version = 0;
    std::memcpy(&version, data, sizeof version);
    // The size must match exactly, so a longer block is refused like a shorter one.
    if (version != 1 || size != sizeof(FullPrecisionStoreV1)) return false;
    // Copied aside: the block may be unaligned.
    FullPrecisionStoreV1 stored;
    std::memcpy(&stored, data, sizeof stored);
    const JxrFullPrecisionVals given{stored.codec, stored.sample_format};
    if (!full_precision_vals_in_range(given)) return false;
    *vals = given;
    // *vals is written only after every check, so a caller's defaults survive a false.
    return true;
}

// Ranges are not checked here but when the block is read back.
std::vector<uint8_t> full_precision_store_block(const JxrFullPrecisionVals& vals) {
    const FullPrecisionStoreV1 stored{kFullPrecisionStoreVersion, vals.codec, vals.sample_format};
    std::vector<uint8_t> block(sizeof stored);
    std::memcpy(block.data(), &stored, sizeof stored);
    return block;
}
