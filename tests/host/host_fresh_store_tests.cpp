// SPDX-License-Identifier: GPL-3.0-or-later
// Saves in a host whose settings store is still empty.
#include <gtest/gtest.h>

#include <string>

#include "host/host_support.h"

namespace {

// Checks the two save procedures in a session whose settings store is empty. Both tests first
// require that emptiness, then save one image twice: non-interactively with the default settings
// spelled out, and in last-values mode with other numbers. Equal bytes show that last-values mode
// fell back to the defaults. The store is read again afterwards, because a save that filled it
// would change what a later last-values save uses.
std::vector<guint8> ramp(size_t n) {
    std::vector<guint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<guint8>(i * 7);
    return v;
}

TEST(FreshStore, NonInteractiveSaveStoresNothingAndLastValuesUseTheDefaults) {
    ASSERT_TRUE(stored_settings_block().empty()) << "this session's store is not empty";
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 24, 24, ramp(24 * 24 * 3), &layer);
    const std::string direct = work_path("defaults-direct.jxr");
    const PdbCall a = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, direct, {90, 100, 0, 3, 0});
    ASSERT_EQ(a.status(), GIMP_PDB_SUCCESS) << a.message();
    // Must hold before the second save, which would otherwise read a stored block instead of
    // falling back to the defaults.
    EXPECT_TRUE(stored_settings_block().empty());

    const std::string last = work_path("defaults-last.jxr");
    // The ones are decoys that differ from the defaults, so a save that honoured its arguments
    // would not be the one meant here.
    const PdbCall b = save_jxr(GIMP_RUN_WITH_LAST_VALS, image, layer, last, {1, 1, 1, 1, 1});
    ASSERT_EQ(b.status(), GIMP_PDB_SUCCESS) << b.message();
    EXPECT_TRUE(read_file(last) == read_file(direct)) << "last values did not use 90, 100, 0, 3, 0";
    EXPECT_TRUE(stored_settings_block().empty());
    gimp_image_delete(image);
}

TEST(FreshStore, FullPrecisionLastValuesUseItsDefaults) {
    ASSERT_TRUE(stored_block("file-jxr-save-full-precision").empty())
        << "this session's store is not empty";
    std::vector<float> px(24 * 24 * 4);
    // Values run from 0 to 6.0 in steps of 0.5, which half floats hold exactly, and go well above
    // 1.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>(i % 13) * 0.5f;
    gint32 layer = -1;
    const gint32 image = make_deep_image(GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 24, 24, px,
                                         &layer);
    const std::string direct = work_path("fp-defaults-direct.jxr");
    const PdbCall a = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, direct,
                                              {90, 100, 0, 3, 0, 0});
    ASSERT_EQ(a.status(), GIMP_PDB_SUCCESS) << a.message();
    const std::string last = work_path("fp-defaults-last.jxr");
    const PdbCall b = save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, image, layer, last,
                                              {1, 1, 1, 1, 1, 1});
    ASSERT_EQ(b.status(), GIMP_PDB_SUCCESS) << b.message();
    EXPECT_TRUE(read_file(last) == read_file(direct))
        << "last values did not use 90, 100, 0, 3, 0, as the image";
    EXPECT_TRUE(stored_block("file-jxr-save-full-precision").empty());
    gimp_image_delete(image);
}

}  // namespace
