// Compares the screenshots the pxmconfig guest took: the console after the
// program is the console before it, pixel for pixel, and the text screen
// shown while it waited is not.
#include <string>

#include <gtest/gtest.h>

#include "screenshot.h"

using kxguest::readPng;
using kxguest::Screenshot;

namespace {

std::string shotPath(const std::string &name) { return std::string(KX_GUEST_OUT) + "/pxmconfig/" + name + ".png"; }

} // namespace

TEST(PxmConfigScreenshot, TheConsoleAfterIsTheConsoleBeforeAndTheScreenBetweenIsNot)
{
    Screenshot before = readPng(shotPath("before"));
    Screenshot during = readPng(shotPath("during"));
    Screenshot after = readPng(shotPath("after"));
    ASSERT_EQ(before.error, "");
    ASSERT_EQ(during.error, "");
    ASSERT_EQ(after.error, "");
    ASSERT_EQ(after.image.width, before.image.width);
    ASSERT_EQ(after.image.height, before.image.height);
    size_t differing = 0;
    for (size_t i = 0; i < before.rgb.size(); ++i)
        differing += after.rgb[i] != before.rgb[i];
    EXPECT_EQ(differing, 0u) << "bytes of the after-screen that differ from the before-screen";
    EXPECT_TRUE(during.image.width != before.image.width || during.image.height != before.image.height ||
                during.rgb != before.rgb)
        << "the text screen was not shown";
}
