// The simulated PC's screen snapshots in this process: a snapshot when a
// key is asked for (tcgetattr of standard input) and the screen changed
// since the last one, the plain VGA's text read at the CRTC's start, and
// the ViRGE's 2D engine finishing its queued commands first.
#include <gtest/gtest.h>

#include <termios.h>

#include <string>

#include "harness.h"
#include "image.h"
#include "kxsim/machine.h"
#include "kxsim/virge.h"
#include "kxsim/virge2d.h"
#include "scratch.h"

namespace {

void askForKey()
{
    struct termios t;
    tcgetattr(0, &t); // standard input need not be a terminal: the question is what counts
}

int snapshots(const std::string &text)
{
    int n = 0;
    for (size_t at = 0; (at = text.find("snapshot ", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

void crtc(uint8_t index, uint8_t value)
{
    kxsim::machine().out(0x3D4, 1, index);
    kxsim::machine().out(0x3D5, 1, value);
}

} // namespace

TEST(ScreenSnapshots, PlainVgaTextWhenTheScreenChanged)
{
    kxtest::ScratchDir dir;
    kxsim::configure("vga\nscreen file=" + (dir / "screens") + "\n");
    kxsim::machine().out(0x3CE, 1, 0x06);
    kxsim::machine().out(0x3CF, 1, 0x0E); // text: graphics controller mode bit clear
    const uint8_t registers[][2] = {{0x11, 0x0E}, {0x01, 79}, {0x07, 0x1F}, {0x09, 0x4F}, {0x12, 0x8F},
                                    {0x13, 0x28}, {0x0C, 0x00}, {0x0D, 0x50}};
    for (const auto &r : registers)
        crtc(r[0], r[1]);
    // The screen starts 80 cells (one row) into the buffer.
    const char text[] = "Hi";
    for (int i = 0; i < 2; ++i) {
        kxsim::machine().poke8(0xB8000 + 160 + 2 * i, static_cast<uint8_t>(text[i]));
        kxsim::machine().poke8(0xB8000 + 160 + 2 * i + 1, 0x1E);
    }
    askForKey();
    std::string file = kxtest::fileText(dir / "screens");
    EXPECT_EQ(snapshots(file), 1);
    EXPECT_NE(file.find("mode text 80x25\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nrow 0 4869"), std::string::npos) << file;
    EXPECT_NE(file.find("\ntext 0 Hi..."), std::string::npos) << file;
    EXPECT_NE(file.find(" 1e1e00"), std::string::npos) << "the attributes: " << file;

    askForKey(); // nothing changed: no snapshot
    EXPECT_EQ(snapshots(kxtest::fileText(dir / "screens")), 1);
    kxsim::machine().poke8(0xB8000 + 160, 'h');
    askForKey();
    file = kxtest::fileText(dir / "screens");
    EXPECT_EQ(snapshots(file), 2);
    EXPECT_NE(file.find("snapshot 2\n"), std::string::npos);
    EXPECT_NE(file.find("\ntext 0 hi..."), std::string::npos) << file;
}

TEST(ScreenSnapshots, QueuedEngineCommandsFinishFirst)
{
    kxtest::ScratchDir dir;
    kxsim::configure("vga\nvirge 00:0d.0 chip=dx\nscreen file=" + (dir / "screens") + "\n");
    kxsim::machine().setRecordErrors(true);
    kxsim::Virge &card = *kxsim::machine().find<kxsim::Virge>("virge");
    card.setCrtc(0x53, 0x08); // the register window on
    card.setCrtc(0x40, 0x01); // the engine on
    kxsim::machine().mmioWrite(card.registerBase() + 0x8504, 4, 0x8000);
    kxsim::machine().mmioWrite(card.registerBase() + 0x8504, 4, 0x407F);
    const uint32_t fb = card.linearBase();
    kxaccel::queueSolidFill8(card, 64, 64, 0x5A);
    auto *engine = kxsim::VirgeEngine2d::of(card);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->busy());
    EXPECT_EQ(kxsim::machine().peek8(fb + 64 * 63 + 63), 0) << "drawn before the engine got to it";
    askForKey();
    EXPECT_FALSE(engine->busy());
    EXPECT_EQ(kxsim::machine().peek8(fb + 64 * 63 + 63), 0x5A);
    kxsim::machine().takeErrors(); // the card was never given a mode: what it scans out is not the point
}
