// SPDX-License-Identifier: GPL-3.0-or-later
// run() itself, outside the host: names that are not exactly one of the
// registered procedures run nothing and come back as a calling error, and
// so do thumbnail requests without a file or a usable size.
#include <gtest/gtest.h>

#include <string>

#include "gimp2/plugin.h"

namespace {

struct DispatchCase {
    const char* name;
};

class UnknownName : public ::testing::TestWithParam<DispatchCase> {};

// count and values start out as results that run() must replace: even for a name it does not know,
// the caller has to get an array of one status value.
TEST_P(UnknownName, GivesValidCallingErrorArray) {
    GimpParam args[3] = {};
    gint count = -1;
    GimpParam* values = nullptr;
    run(GetParam().name, 3, args, &count, &values);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(values[0].type, GIMP_PDB_STATUS);
    EXPECT_EQ(values[0].data.d_status, GIMP_PDB_CALLING_ERROR);
    // The array is released with g_free, so run() must return memory from GLib's allocator and
    // give up ownership of it.
    g_free(values);
}

// The names include other letter case, a digit or a space added at the end, and names cut short.
// They catch a comparison that ignores case or that settles for a common prefix.
INSTANTIATE_TEST_SUITE_P(Dispatch, UnknownName,
                         ::testing::Values(DispatchCase{"file-png-load"},
                                           DispatchCase{"FILE-JXR-LOAD"},
                                           DispatchCase{"File-jxr-save"},
                                           DispatchCase{"file-jxr-load2"},
                                           DispatchCase{"file-jxr-save "},
                                           DispatchCase{"file-jxr"},
                                           DispatchCase{"file-jxr-load-thumbnail"},
                                           DispatchCase{"file-jxr-load-thum"},
                                           DispatchCase{""}));

// nparams is kept apart from the arguments because the test fills both of them each time: a row
// can then claim fewer than the array holds.
struct ThumbnailCall {
    const char* label;
    const char* filename;
    gint32 size;
    gint nparams;
};

class ThumbnailArguments : public ::testing::TestWithParam<ThumbnailCall> {};

// The status must be a calling error, which blames the arguments. The paths name no real file, so
// no row depends on a decode that succeeds.
TEST_P(ThumbnailArguments, AreACallingErrorBeforeAnyDecoding) {
    const ThumbnailCall& c = GetParam();
    GimpParam args[2] = {};
    args[0].type = GIMP_PDB_STRING;
    // GIMP's parameter field is not const, so the cast is needed. The string is a literal or null,
    // and run() must not write to it.
    args[0].data.d_string = const_cast<gchar*>(c.filename);
    args[1].type = GIMP_PDB_INT32;
    args[1].data.d_int32 = c.size;
    gint count = -1;
    GimpParam* values = nullptr;
    run(kLoadThumbnailProcedure, c.nparams, args, &count, &values);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(values[0].data.d_status, GIMP_PDB_CALLING_ERROR);
    g_free(values);
}

// NoSize has a usable 128 in its second argument but passes a count of 1, so run() must go by the
// count and not read on.
INSTANTIATE_TEST_SUITE_P(Dispatch, ThumbnailArguments,
                         ::testing::Values(ThumbnailCall{"NoFile", nullptr, 128, 2},
                                           ThumbnailCall{"SizeZero", "/nonexistent.jxr", 0, 2},
                                           ThumbnailCall{"SizeNegative", "/nonexistent.jxr", -128, 2},
                                           ThumbnailCall{"NoSize", "/nonexistent.jxr", 128, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// A null init_proc or quit_proc tells GIMP there is nothing to call at that stage. The other two
// must be the very functions that the tests above can call directly.
TEST(Dispatch, PluginInfoHasOnlyQueryAndRun) {
    EXPECT_EQ(PLUG_IN_INFO.init_proc, nullptr);
    EXPECT_EQ(PLUG_IN_INFO.quit_proc, nullptr);
    EXPECT_EQ(PLUG_IN_INFO.query_proc, &query);
    EXPECT_EQ(PLUG_IN_INFO.run_proc, &run);
}

}  // namespace
