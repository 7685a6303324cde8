/*
 * Checks the title derived from an executable's path: folders dropped, the name cut at its first
 * dot, the first letter kept and the rest lowercased.
 */
#include "platform/gui/Forms.h"

#include <gtest/gtest.h>

TEST(ApplicationTitle, FromTheExecutableName) {
    struct Row {
        const char* path;
        const char* title;
    } rows[] = {{"/opt/x/zelmora", "zelmora"},
                {"/opt/x/MyTool.Ex.EXE", "Mytool"},
                {"ZELMORA", "Zelmora"},
                {"/a.b/c", "c"}};
    for (const auto& r : rows)
        EXPECT_EQ(TApplication::TitleFromPath(r.path), r.title) << r.path;
}
