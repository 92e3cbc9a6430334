// A typed folder with a NUL: the system would check the folder before the NUL, not the one named.
#include "shell/folder_check.hpp"

#include <gtest/gtest.h>

namespace lumora::shell {
namespace {

TEST(FolderCheckNul, APathWithANulIsRefused) {
    const std::string cut("/tmp\0/elsewhere", 15);
    for (FolderNeed need : {FolderNeed::Read, FolderNeed::Write, FolderNeed::ReadWrite}) {
        auto checked = check_folder(cut, need);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), "A folder path cannot contain a NUL character");
    }
}

}  // namespace
}  // namespace lumora::shell
