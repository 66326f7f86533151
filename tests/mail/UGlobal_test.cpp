/*
 * Checks how the program's folder is cut from the path of its file, first with a table of paths
 * and then on the global AppPath, which initialization fills and finalization empties.
 */
#include "mail/UGlobal.h"

#include <gtest/gtest.h>

struct AppPathCase {
  const char* name;
  const char* programFile;
  const char* expected;
};

class AppPathTest : public ::testing::TestWithParam<AppPathCase> {};

TEST_P(AppPathTest, FolderOfProgramFile) {
  EXPECT_EQ(AppPathOf(GetParam().programFile), GetParam().expected);
}

// The cut falls at the last slash or colon; the slash is dropped but a colon stays, so "C:norvane"
// gives "C:".
INSTANTIATE_TEST_SUITE_P(
    Rules, AppPathTest,
    ::testing::Values(AppPathCase{"Nested", "/opt/norvane/norvane", "/opt/norvane"},
                      AppPathCase{"Root", "/norvane", ""},
                      AppPathCase{"NoSeparator", "norvane", ""},
                      AppPathCase{"TrailingSlashAfterColon", "C:/norvane", "C:"},
                      AppPathCase{"DriveRoot", "C:norvane", "C:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppPath, InitializationNamesTheTestProgramsFolder) {
  UGlobalInitialization();
  ASSERT_FALSE(AppPath.empty());
  EXPECT_NE(AppPath.back(), '/');
  // Six is the length of "/tests", so the folder must end with it. As find reports the first
  // match, no earlier folder in the path may begin with "tests".
  EXPECT_EQ(AppPath.find("/tests"), AppPath.size() - 6);
  UGlobalFinalization();
  EXPECT_TRUE(AppPath.empty());
}
