// Screen snapshots of the simulated PC (device type "screen"): whenever the
// program asks for a key and the screen has changed since the last
// snapshot, what the monitor shows is appended to a file. A program asks
// for a key when it reads the terminal modes of its standard input (raw
// keyboard input sets them around every key read), so tcgetattr of
// descriptor 0 is the moment.
//
//   screen file=PATH [png=yes]
//
// Each snapshot is a block of lines:
//
//   snapshot N                     (from 1)
//   mode text COLUMNSxROWS         or: mode graphics WIDTHxHEIGHTxBITS
//   dac RRGGBB...                  (256 entries of three 6-bit values, hex)
//   row R CHARS ATTRS              text: code page 437 bytes and attributes, hex
//   text R CHARS                   text: the same row, bytes outside ASCII as '.'
//   timing HTOTALxVTOTAL clock HZ [interlaced]   graphics on the ViRGE: the CRTC as decoded
//   frame FNV                      graphics: a hash of the frame's RGB bytes
//   png PATH.N.png                 graphics with png=yes: the frame (the ViRGE's;
//                                  the test device's at 8 bits, through the DAC)
//   end
//
// The screen is the ViRGE's display (the card with the VGA ports; queued 2D
// engine commands finish first, as time would finish them) when the
// machine has one, else the test device's framebuffer while it shows it,
// else the plain VGA: text from 0xB8000 at the CRTC's start address,
// columns, rows and line offset.
#include <dlfcn.h>
#include <termios.h>

#include <string>
#include <vector>

#include "kxsim/fakegfx.h"
#include "kxsim/machine.h"
#include "kxsim/vga.h"
#include "kxsim/vgascan.h"
#include "kxsim/virge.h"
#include "kxsim/virge2d.h"
#include "kxsim/virgedisplay.h"

namespace kxsim {

namespace {

class ScreenSnapshots;
ScreenSnapshots *currentScreen = nullptr;

std::string hexBytes(const std::vector<uint8_t> &bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

uint32_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

class ScreenSnapshots : public Device {
public:
    explicit ScreenSnapshots(const DeviceSpec &spec) : Device(spec.text("name", "screen"))
    {
        path_ = spec.text("file");
        if (path_.empty())
            spec.fail("screen needs file=PATH");
        std::string png = spec.text("png", "no");
        if (png != "yes" && png != "no")
            spec.fail("png takes yes or no");
        png_ = png == "yes";
    }
    ~ScreenSnapshots() override
    {
        if (currentScreen == this)
            currentScreen = nullptr;
    }
    void attach(Machine &) override { currentScreen = this; }

    void keyWanted()
    {
        std::string body;
        const VirgeDisplay *display = shownDisplay();
        Vga *vga = machine().find<Vga>("vga");
        if (!vga)
            return;
        std::string frameFile;
        const FakeGraphics *fake = shownFakeDevice();
        if (display)
            body = describeVirge(*display, frameFile);
        else if (fake)
            body = describeFake(*fake);
        else
            body = describeVga(*vga);
        std::vector<uint8_t> dac;
        for (int i = 0; i < 256; ++i) {
            VgaColour c = vga->dac(static_cast<uint8_t>(i));
            dac.insert(dac.end(), {c.red, c.green, c.blue});
        }
        body = body.substr(0, body.find('\n') + 1) + "dac " + hexBytes(dac) + "\n" +
               body.substr(body.find('\n') + 1);
        if (body == last_)
            return;
        last_ = body;
        ++count_;
        FILE *out = fopen(path_.c_str(), "a");
        if (!out)
            return;
        fprintf(out, "snapshot %d\n%s", count_, body.c_str());
        if (png_ && (display ? !frameFile.empty() : fake != nullptr)) {
            std::string file = path_ + "." + std::to_string(count_) + ".png";
            if (display ? display->writePng(file) : writeFakePng(*fake, *vga, file))
                fprintf(out, "png %s\n", file.c_str());
        }
        fprintf(out, "end\n");
        fclose(out);
    }

private:
    // The display of the card with the VGA ports, once the commands its 2D
    // engine has queued have drawn.
    static const VirgeDisplay *shownDisplay()
    {
        for (const auto &d : machine().devices()) {
            auto *card = dynamic_cast<const Virge *>(d.get());
            if (!card || !card->vga())
                continue;
            if (VirgeEngine2d *engine = VirgeEngine2d::of(*card))
                engine->finishQueued();
            return VirgeDisplay::of(*card);
        }
        return nullptr;
    }

    static const FakeGraphics *shownFakeDevice()
    {
        for (const auto &d : machine().devices()) {
            auto *device = dynamic_cast<const FakeGraphics *>(d.get());
            if (device && device->showing())
                return device;
        }
        return nullptr;
    }

    static std::string describeFake(const FakeGraphics &device)
    {
        char line[96];
        snprintf(line, sizeof line, "mode graphics %ux%ux%u\nframe %08x\n", device.reg(FakeGraphics::kWidth),
                 device.reg(FakeGraphics::kHeight), device.reg(FakeGraphics::kBits), fnv1a(device.frame()));
        return line;
    }

    // The test device's 8-bit frame through the DAC (other depths have no
    // image).
    static bool writeFakePng(const FakeGraphics &device, const Vga &vga, const std::string &file)
    {
        if (device.reg(FakeGraphics::kBits) != 8)
            return false;
        std::vector<uint8_t> bytes = device.frame(), rgb(bytes.size() * 3);
        for (size_t i = 0; i < bytes.size(); ++i)
            vgaDacColour(vga, bytes[i], &rgb[i * 3]);
        return vgaWritePng(file, rgb, device.reg(FakeGraphics::kWidth), device.reg(FakeGraphics::kHeight));
    }

    static std::string textRows(unsigned columns, unsigned rows, const std::vector<TextCell> &cells)
    {
        std::string out = "mode text " + std::to_string(columns) + "x" + std::to_string(rows) + "\n";
        for (unsigned r = 0; r < rows; ++r) {
            std::vector<uint8_t> chars, attrs;
            std::string text;
            for (unsigned c = 0; c < columns; ++c) {
                const TextCell &cell = cells[r * columns + c];
                chars.push_back(cell.character);
                attrs.push_back(cell.attribute);
                text += (cell.character >= 0x20 && cell.character < 0x7F) ? char(cell.character) : '.';
            }
            out += "row " + std::to_string(r) + " " + hexBytes(chars) + " " + hexBytes(attrs) + "\n";
            out += "text " + std::to_string(r) + " " + text + "\n";
        }
        return out;
    }

    static std::string describeVirge(const VirgeDisplay &display, std::string &frame)
    {
        unsigned columns, rows;
        std::vector<TextCell> cells = display.textScreen(columns, rows);
        if (columns && rows)
            return textRows(columns, rows, cells);
        VirgeScanOut s = display.scanOut();
        unsigned width, height;
        std::vector<uint8_t> rgb = display.image(width, height);
        VirgeTiming t = display.timing();
        char line[160];
        snprintf(line, sizeof line, "mode graphics %ux%ux%u\ntiming %ux%u clock %.0f%s\nframe %08x\n", s.width,
                 s.height, s.bitsPerPixel, t.hTotal, t.vTotal, t.pixelClockHz, t.interlaced ? " interlaced" : "",
                 fnv1a(rgb));
        frame = "yes";
        return line;
    }

    static std::string describeVga(const Vga &vga)
    {
        if (vga.graphics(0x06) & 0x01)
            return "mode graphics\n";
        unsigned columns = vga.crtc(0x01) + 1u;
        uint8_t overflow = vga.crtc(0x07);
        unsigned lines = vga.crtc(0x12) + ((overflow & 0x02) ? 256u : 0u) + ((overflow & 0x40) ? 512u : 0u) + 1u;
        unsigned rows = lines / ((vga.crtc(0x09) & 0x1F) + 1u);
        uint32_t start = (uint32_t(vga.crtc(0x0C)) << 8) | vga.crtc(0x0D);
        uint32_t lineBytes = vga.crtc(0x13) * 4u;
        std::vector<TextCell> cells;
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) {
                uint32_t at = 0xB8000 + ((start * 2 + r * lineBytes + c * 2) & 0x7FFF);
                cells.push_back({machine().peek8(at), machine().peek8(at + 1)});
            }
        return textRows(columns, rows, cells);
    }

    std::string path_;
    bool png_ = false;
    std::string last_;
    int count_ = 0;
};

std::unique_ptr<Device> makeScreen(const DeviceSpec &spec) { return std::make_unique<ScreenSnapshots>(spec); }

} // namespace

KXSIM_DEVICE_TYPE("screen", makeScreen);

} // namespace kxsim

extern "C" int tcgetattr(int fd, struct termios *t)
{
    static auto real = reinterpret_cast<int (*)(int, struct termios *)>(dlsym(RTLD_NEXT, "tcgetattr"));
    if (fd == 0 && kxsim::currentScreen)
        kxsim::currentScreen->keyWanted();
    return real(fd, t);
}
