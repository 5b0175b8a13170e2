// run() itself, outside the host: names that are not exactly one of the two
// registered procedures run nothing and come back as a calling error.
#include <gtest/gtest.h>

#include "plugin/plugin.h"

namespace {

struct DispatchCase {
    const char* name;
};

class UnknownName : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(UnknownName, GivesValidCallingErrorArray) {
    GimpParam args[3] = {};
    gint count = -1;
    GimpParam* values = nullptr;
    run(GetParam().name, 3, args, &count, &values);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(values[0].type, GIMP_PDB_STATUS);
    EXPECT_EQ(values[0].data.d_status, GIMP_PDB_CALLING_ERROR);
    g_free(values);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, UnknownName,
                         ::testing::Values(DispatchCase{"file-png-load"},
                                           DispatchCase{"FILE-JXR-LOAD"},
                                           DispatchCase{"File-jxr-save"},
                                           DispatchCase{"file-jxr-load2"},
                                           DispatchCase{"file-jxr-save "},
                                           DispatchCase{"file-jxr"},
                                           DispatchCase{""}));

TEST(Dispatch, PluginInfoHasOnlyQueryAndRun) {
    EXPECT_EQ(PLUG_IN_INFO.init_proc, nullptr);
    EXPECT_EQ(PLUG_IN_INFO.quit_proc, nullptr);
    EXPECT_EQ(PLUG_IN_INFO.query_proc, &query);
    EXPECT_EQ(PLUG_IN_INFO.run_proc, &run);
}

}  // namespace
