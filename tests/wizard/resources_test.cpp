#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/dialog_template.h"
#include "wizard/resources/resource.h"
#include "wizard/resources/version.h"

namespace {

struct ExpectedItem {
    DialogItemKind kind;
    int id;
    const char* text;  // null: none
    int x, y, cx, cy;
};

struct ExpectedPage {
    UINT id;
    const char* caption;
    std::vector<ExpectedItem> items;
};

using K = DialogItemKind;
const ExpectedItem picture{K::Picture, -1, nullptr, 0, 4, 79, 159};

const std::vector<ExpectedPage> expectedPages = {
    {132,
     "Gearloft Patch - Step 1 of 5 - Welcome",
     {picture,
      {K::Static, -1, "Welcome to the Gearloft upgrade wizard!", 88, 4, 151, 8},
      {K::Static, -1,
       "You will be asked to locate the old version and the patch file, and the upgrade wizard will create a "
       "new file.",
       88, 20, 196, 16},
      {K::Static, -1, "Click on Next to continue.", 88, 84, 82, 8},
      {K::Static, -1,
       "For support, contact:\n\nE-mail:\tsupport@gearloft.example\nWeb:\thttps://www.gearloft.example/support",
       88, 44, 132, 32}}},
    {133,
     "Gearloft Patch - Step 2 of 5 - Choose original file",
     {picture,
      {K::Static, -1, "Please choose the file to patch (the original file).", 88, 4, 196, 8},
      {K::Edit, 1020, "", 88, 28, 188, 14},
      {K::Static, -1, "Original File:", 88, 20, 39, 8},
      {K::PushButton, 1022, "...", 276, 28, 12, 14},
      {K::Static, -1, "After you have located the file to patch, click on Next to continue.", 88, 52, 200, 16}}},
    {134,
     "Gearloft Patch - Step 3 of 5 - Choose patch file",
     {picture,
      {K::Static, -1, "Please choose the patch file (*.pat).", 88, 4, 196, 8},
      {K::Edit, 1020, "", 88, 28, 188, 14},
      {K::Static, -1, "Patch File:", 88, 20, 34, 8},
      {K::PushButton, 1022, "...", 276, 28, 12, 14},
      {K::Static, -1, "After you have located the patch file, click on Next to continue.", 88, 52, 200, 8}}},
    {135,
     "Gearloft Patch - Step 4 of 5 - Choose new file",
     {picture,
      {K::Static, -1, "Now select a location to save the new file.", 88, 4, 134, 8},
      {K::Edit, 1020, "", 88, 28, 188, 14},
      {K::Static, -1, "File to Create:", 88, 20, 44, 8},
      {K::PushButton, 1022, "...", 276, 28, 12, 14},
      {K::Static, -1, "Click on Next to begin the patch process.", 88, 52, 131, 8}}},
    {136,
     "Gearloft Patch - Step 5 of 5 - Apply patch",
     {picture,
      {K::ProgressBar, 1017, "Progress1", 96, 100, 184, 14},
      {K::StaticOneLine, 1019, "Click on Finish to start...", 96, 89, 184, 8},
      {K::GroupBox, -1, "Status", 88, 76, 200, 44},
      {K::Static, -1,
       "When completed, you may delete the patch file.  Do not delete the orginal file in case it will be "
       "needed later.",
       88, 128, 200, 16},
      {K::GroupBox, -1, "Information", 88, 0, 200, 72},
      {K::Static, -1, "Original File:", 96, 12, 39, 8},
      {K::Static, -1, "Patch File:", 96, 32, 34, 8},
      {K::Static, -1, "New File:", 96, 52, 30, 8},
      {K::StaticOneLine, 1025, "Error!", 96, 20, 188, 8},
      {K::StaticOneLine, 1026, "Error!", 96, 40, 188, 8},
      {K::StaticOneLine, 1027, "Error!", 96, 60, 188, 8}}},
};

std::string TextOf(const char* text) { return text ? "\"" + std::string(text) + "\"" : "(none)"; }

TEST(DialogTemplates, MatchThePagesRowByRow) {
    for (const ExpectedPage& page : expectedPages) {
        SCOPED_TRACE(page.id);
        const DialogTemplate* dialog = AfxFindDialogTemplate(page.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->id, page.id);
        EXPECT_STREQ(dialog->caption, page.caption);
        EXPECT_EQ(dialog->cx, 292);
        EXPECT_EQ(dialog->cy, 162);
        EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
        EXPECT_EQ(dialog->fontPointSize, 8);
        ASSERT_EQ(dialog->itemCount, static_cast<int>(page.items.size()));
        for (int i = 0; i < dialog->itemCount; ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            const DialogItem& item = dialog->items[i];
            const ExpectedItem& want = page.items[static_cast<size_t>(i)];
            EXPECT_EQ(item.kind, want.kind);
            EXPECT_EQ(item.id, want.id);
            EXPECT_EQ(TextOf(item.text), TextOf(want.text));
            EXPECT_EQ(item.x, want.x);
            EXPECT_EQ(item.y, want.y);
            EXPECT_EQ(item.cx, want.cx);
            EXPECT_EQ(item.cy, want.cy);
            EXPECT_EQ(item.resource, item.kind == K::Picture ? 133u : 0u);
        }
    }
    EXPECT_EQ(AfxFindDialogTemplate(131), nullptr);
    EXPECT_EQ(AfxFindDialogTemplate(137), nullptr);
}

TEST(StringTable, HoldsTheFiltersNameAndTitleByteForByte) {
    const std::map<UINT, std::string> expected = {
        {1, "Patch Files (*.pat)|*.pat||"},
        {2, "New File (*.*)|*.*||"},
        {3, "gearloft-v2b.exe"},
        {4, "Gearloft 1.1 (gearloft.exe)|gearloft.exe|Original File (*.*)|*.*||"},
        {57344, "Gearloft Patch Wizard"},
    };
    for (const auto& [id, text] : expected) {
        SCOPED_TRACE(id);
        CString loaded("unchanged");
        ASSERT_TRUE(loaded.LoadString(id));
        EXPECT_EQ(loaded.str(), text);
    }
    CString absent("unchanged");
    EXPECT_FALSE(absent.LoadString(5));
    EXPECT_EQ(absent, "unchanged");
}

// The key = value pairs of a desktop entry's main group.
std::map<std::string, std::string> ReadDesktopEntry(const char* path) {
    std::ifstream in(path);
    std::map<std::string, std::string> keys;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        auto eq = line.find('=');
        if (inMainGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(VersionInfo, OneVersionInHeaderDesktopEntryAndBuild) {
    EXPECT_STREQ(VER_FILEVERSION_STR, "1.0");
    EXPECT_STREQ(VER_PRODUCTVERSION_STR, "1.0");
    EXPECT_STREQ(VER_PRODUCTVERSION_STR, GEARLOFT_PROJECT_VERSION);
    EXPECT_STREQ(VER_PRODUCTNAME_STR, "Gearloft");

    auto keys = ReadDesktopEntry(GEARLOFT_DESKTOP_ENTRY);
    ASSERT_FALSE(keys.empty()) << GEARLOFT_DESKTOP_ENTRY;
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Exec"], "gearloft-patch");
    EXPECT_EQ(keys["Icon"], "gearloft-patch");
    EXPECT_EQ(keys["Name"], VER_FILEDESCRIPTION_STR);
    EXPECT_EQ(keys["X-Gearloft-Version"], VER_PRODUCTVERSION_STR);
    EXPECT_FALSE(keys["Comment"].empty());
    EXPECT_FALSE(keys["Categories"].empty());
    EXPECT_EQ(keys["Categories"].back(), ';');
}

}  // namespace
