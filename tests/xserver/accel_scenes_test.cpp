// The acceleration scenes of tests/xserver/scenes/, run by xscene with
// accel.XF86Config: the main scene on the ViRGE/DX at 8, 16, 24 and 32 bits,
// on the ViRGE/GX2 and on the DDC-partner machine dumps what the test device
// without 2D (the rasteriser through the bridge and the framework's own
// drawing) dumps, and its scan-out shows the hardware cursor over the scene;
// the XOR scene on the test device whose mix map lacks XOR dumps what the
// ViRGE/DX's engine dumps. Dumps and images land in
// build/tests/xserver/accel/, a folder per machine and depth, with the run
// it is compared with in a folder inside it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "driver_fixture.h"
#include "image.h"
#include "kxsim/vgascan.h"

using namespace drivertest;

namespace {

struct Machine {
    const char *name;
    std::string description;
    std::vector<const char *> depths;
};

const Machine kReference = {"testdevice", testDevice(0), {"8", "16", "24", "32"}};

std::string folder(const Machine &m, const std::string &bpp)
{
    return std::string(KX_SCENE_OUT) + "/accel/" + m.name + "-" + bpp;
}

// Runs the scene on the machine at the depth in dir; the run's messages.
std::string run(const Machine &m, const std::string &scene, const std::string &bpp, const std::string &dir)
{
    remove((dir + "/" + scene + ".dump").c_str());
    kxtest::ChildRun r = runXscene(dir, machineFile(m.name, m.description), scene,
                                   "tests/xserver/scenes/accel.XF86Config", "-bpp " + bpp);
    EXPECT_EQ(r.status, 0) << scene << " on " << m.name << " at " << bpp << "\n" << r.err;
    return r.err;
}

struct Image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + size_t(x)) * 3]; }
};

Image png(const std::string &dir, const std::string &name)
{
    Image i;
    i.rgb = kxsim::vgaReadPng(dir + "/" + name, i.width, i.height);
    return i;
}

// The scene's cursor: 16 x 16 with its hot spot at (2, 3), shown with the
// pointer at (400, 300): columns 0-5 of rows 0-11 white, columns 6-11
// black, the rest transparent.
enum { HOT_X = 400 - 2, HOT_Y = 300 - 3 };
enum Cell { SCREEN, WHITE, BLACK };
Cell cursorCell(int x, int y)
{
    int cx = x - HOT_X, cy = y - HOT_Y;
    if (cx < 0 || cy < 0 || cx >= 12 || cy >= 12)
        return SCREEN;
    return cx < 6 ? WHITE : BLACK;
}

// A colour as the DAC may widen it: within 4 of each component.
bool near(const uint8_t *rgb, int value)
{
    for (int i = 0; i < 3; ++i)
        if (rgb[i] < value - 4 || rgb[i] > value + 4)
            return false;
    return true;
}

// The cursor over the scene: its two colours in its cells, the scene
// (plain, when given) everywhere else, its transparent pixels included.
void expectCursor(const Image &shown, const Image *plain, const std::string &what)
{
    ASSERT_GE(shown.width, 800u) << what;
    if (plain) {
        ASSERT_EQ(plain->rgb.size(), shown.rgb.size()) << what;
    }
    int wrong = 0;
    for (int y = 0; y < int(shown.height); ++y)
        for (int x = 0; x < int(shown.width); ++x) {
            const uint8_t *p = shown.at(x, y);
            const Cell cell = cursorCell(x, y);
            bool ok = cell == WHITE   ? near(p, 255)
                      : cell == BLACK ? near(p, 0)
                      : !plain || (p[0] == plain->at(x, y)[0] && p[1] == plain->at(x, y)[1] &&
                                   p[2] == plain->at(x, y)[2]);
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1])
                              << "," << int(p[2]) << " in cell " << cell;
            if (!plain && y > HOT_Y + 16)
                return; // only the cursor's cells can be known
        }
    EXPECT_EQ(wrong, 0) << what;
}

// The main scene on the test device without 2D, in the folder of the
// machine it is compared with: the framework draws the software cursor into
// the screen, so the frame the server holds shows it over the scene.
void runReference(const std::string &bpp, const std::string &dir)
{
    const std::string err = run(kReference, "accel-main", bpp, dir);
    EXPECT_TRUE(contains(err, "This driver does not support 2D acceleration functions.\n")) << err;
    EXPECT_TRUE(contains(err, "(--) Corvane: Using software cursor.\n")) << err;
    const Image plain = png(dir, "accel-plain.png");
    expectCursor(png(dir, "accel-cursor.png"), &plain, bpp + " test device");
}

void expectMainScene(const Machine &m)
{
    for (const char *bpp : m.depths) {
        const std::string what = std::string(m.name) + " at " + bpp, dir = folder(m, bpp);
        runReference(bpp, dir + "/testdevice");
        const std::string err = run(m, "accel-main", bpp, dir);
        EXPECT_TRUE(contains(err, "(--) Corvane: Using hardware cursor.\n")) << what << "\n" << err;
        const std::vector<uint8_t> dump = kxtest::readFile(dir + "/accel-main.dump");
        expectSameBytes(dump, kxtest::readFile(dir + "/testdevice/accel-main.dump"), what + " against the test device");
        expectSameBytes(kxtest::readFile(dir + "/accel-cursor.dump"), dump, what + ": the hardware cursor is not in memory");
        const Image plain = png(dir, "accel-plain.png");
        expectCursor(png(dir, "accel-cursor.png"), &plain, what);
        expectCursor(png(dir, "accel-next.png"), nullptr, what + " after mode next");
    }
}

TEST(AccelScenes, OnTheViRGEDxTheMainSceneDumpsWhatTheRasteriserDumpsUnderTheHardwareCursor)
{
    expectMainScene({"virge-dx", kVirge, {"8", "16", "24", "32"}});
}

TEST(AccelScenes, OnTheViRGEGx2TheMainSceneDumpsWhatTheRasteriserDumpsUnderTheHardwareCursor)
{
    expectMainScene({"virge-gx2", kBridge + "virge 00:0b.0 chip=gx2\n" + kConsole, {"8", "16"}});
}

TEST(AccelScenes, OnThePartnerMachineTheMainSceneDumpsWhatTheRasteriserDumpsUnderTheHardwareCursor)
{
    expectMainScene({"partner", kPartner, {"8", "16"}});
}

TEST(AccelScenes, TheXorSceneOnADeviceWithoutXorDumpsWhatTheViRGEsEngineDumps)
{
    const Machine noXor = {"testdevice-noxor", testDevice(GAMODES_REV_2D_NO_XOR), {"8", "16", "24", "32"}};
    const Machine virge = {"virge-dx", kVirge, {}};
    for (const char *bpp : noXor.depths) {
        const std::string dir = folder(noXor, bpp);
        const std::string err = run(noXor, "accel-xor", bpp, dir);
        EXPECT_FALSE(contains(err, "does not support 2D")) << err;
        run(virge, "accel-xor", bpp, dir + "/virge-dx");
        expectSameBytes(kxtest::readFile(dir + "/accel-xor.dump"), kxtest::readFile(dir + "/virge-dx/accel-xor.dump"),
                       std::string(bpp) + " bits, the test device against the ViRGE/DX");
    }
}

} // namespace
