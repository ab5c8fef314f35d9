// The entries of xkb_listcomponents, built from component lists made here:
// the server lists none today.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xkb.h"

namespace {

TEST(XkbComponentEntries, FlagsCutAndHidden)
{
    // Writable arrays, because the record's name field is a plain char pointer. An entry of names
    // and the flags at the same index make one component.
    char names[][48] = {"plain", "default", "partial", "both", "hidden", "hidden_default",
                        "a_component_name_of_forty_characters_xyz", "exactly_thirty_characters_long"};
    const unsigned short flags[] = {0, XkbLC_Default, XkbLC_Partial, XkbLC_Default | XkbLC_Partial,
                                    XkbLC_Hidden, XkbLC_Hidden | XkbLC_Default, XkbLC_Default, 0};
    std::vector<XkbComponentNameRec> list;
    for (size_t i = 0; i < sizeof flags / sizeof flags[0]; i++)
        list.push_back({flags[i], names[i]});
    // The mark is a blank for no flag, # for default, + for partial and * for both. The two hidden
    // names are missing, and a name is cut to 30 characters after its mark, so one of exactly 30
    // stays whole.
    std::vector<std::string> want = {" plain", "#default", "+partial", "*both", "#a_component_name_of_forty_char",
                                     " exactly_thirty_characters_long"};
    EXPECT_EQ(componentListEntries(list.data(), static_cast<int>(list.size())), want);
    EXPECT_TRUE(componentListEntries(nullptr, 0).empty());
}

// At most 400 entries; hidden ones do not count towards them.
TEST(XkbComponentEntries, AtMost400)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; i++)
        texts.push_back("c" + std::to_string(i));
    // Filled only once texts is complete, since a growing vector would move the strings the
    // records point to.
    std::vector<XkbComponentNameRec> list;
    for (int i = 0; i < 1000; i++)
        list.push_back({static_cast<unsigned short>(i % 2 ? XkbLC_Hidden : 0), &texts[i][0]});
    std::vector<std::string> entries = componentListEntries(list.data(), 1000);
    ASSERT_EQ(entries.size(), 400u);
    EXPECT_EQ(entries.front(), " c0");
    // Only even numbers are visible, so the 400th visible name is number 2 * 399 = 798.
    EXPECT_EQ(entries.back(), " c798");
}

} // namespace
