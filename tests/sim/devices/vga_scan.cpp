// Drawing a VGA-style frame (see kxsim/vgascan.h).
#include <png.h>
#include <string.h>

#include "kxsim/vgascan.h"

namespace kxsim {

namespace {

// Turns a scan-out description and a copy of video memory into packed RGB rows, and moves such
// rows to and from PNG files. Text and planar pixels pass through the attribute palette and then
// the DAC, 8-bit pixels go straight to the DAC, and direct colours are only widened to 8 bits. The
// drawing functions expect rgb to be sized already at width * height * 3, and they leave pixels
// outside whole text cells untouched.
unsigned bytesOf(PixelFormat f)
{
    switch (f) {
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Rgb888: return 3;
    case PixelFormat::Xrgb8888: return 4;
    default: return 1;
    }
}

// Repeats the top bits at the bottom so the full range is reached: 0x3F becomes 0xFF and 0x20
// becomes 0x82, where a plain shift would stop at 0xFC.
uint8_t expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// A 4-bit colour through the attribute palette and the colour select
// register (AR14) to a DAC index.
uint8_t attributeColour(const Vga &vga, uint8_t colour)
{
    uint8_t entry = vga.attribute(colour & 0x0F), select = vga.attribute(0x14);
    // With bit 7 of AR10 set, bits 4-5 come from AR14 and not from the palette entry. Entry 0x14
    // and AR14 = 0x05 give low = 0x14, and AR14's bits 2-3 then add 0x40, for index 0x54.
    uint8_t low = (vga.attribute(0x10) & 0x80) ? ((select & 0x03) << 4) | (entry & 0x0F) : entry & 0x3F;
    return static_cast<uint8_t>(((select & 0x0C) << 4) | low);
}

} // namespace

void vgaDacColour(const Vga &vga, uint8_t index, uint8_t *rgb)
{
    // The mask applies to palette indexes before the lookup, so several indexes can share one
    // entry.
    uint8_t i = index & vga.dacMask();
    VgaColour c = vga.dac(i);
    bool wide = vga.dacBits() >= 8;
    rgb[0] = wide ? c.red : expand6(c.red);
    rgb[1] = wide ? c.green : expand6(c.green);
    rgb[2] = wide ? c.blue : expand6(c.blue);
}

unsigned bitsOf(PixelFormat f)
{
    // Gives colour depth, so Rgb555 is 15 here although bytesOf counts 2 bytes for it. Text has no
    // pixel depth and gives 0.
    switch (f) {
    case PixelFormat::Text: return 0;
    case PixelFormat::Planar4: return 4;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Rgb555: return 15;
    case PixelFormat::Rgb565: return 16;
    case PixelFormat::Rgb888: return 24;
    default: return 32;
    }
}

const char *pixelFormatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Text: return "text";
    case PixelFormat::Planar4: return "planar4";
    case PixelFormat::Indexed8: return "indexed8";
    case PixelFormat::Rgb555: return "rgb555";
    case PixelFormat::Rgb565: return "rgb565";
    case PixelFormat::Rgb888: return "rgb888";
    default: return "xrgb8888";
    }
}

void vgaDrawText(const Vga &vga, const VgaScanOut &s, const VgaFrame &memory, std::vector<uint8_t> &rgb)
{
    // charWidth and charHeight must not be zero. A partial row at the bottom is not drawn.
    unsigned columns = s.width / s.charWidth, rows = s.height / s.charHeight;
    // SR03: the font of attribute bit 3 clear (bits 0-1, 4) and set (bits
    // 2-3, 5), in 8 KB steps of plane 2.
    uint8_t sr03 = vga.sequencer(0x03);
    // The high font bit sits apart from the other two: SR03 = 0x10 selects step 1, at 0x2000, and
    // SR03 = 0x01 selects step 2, at 0x4000.
    unsigned fontA = ((sr03 & 0x03) << 1 | ((sr03 >> 4) & 1)) * 0x2000;
    unsigned fontB = (((sr03 >> 2) & 0x03) << 1 | ((sr03 >> 5) & 1)) * 0x2000;
    bool blink = (vga.attribute(0x10) & 0x08) != 0;
    bool lineGraphics = (vga.attribute(0x10) & 0x04) != 0;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned col = 0; col < columns; ++col) {
            uint32_t cell = s.startByte + row * s.lineBytes + col * 8;
            uint8_t ch = memory[cell], attr = memory[cell + 1];
            // When blinking is on, attribute bit 7 no longer belongs to the background: 0x9F has
            // background 1, otherwise 9. Blinking characters are drawn in their visible phase.
            uint8_t fg = attr & 0x0F, bg = blink ? (attr >> 4) & 7 : attr >> 4;
            unsigned font = (attr & 0x08) ? fontB : fontA;
            uint8_t fgRgb[3], bgRgb[3];
            vgaDacColour(vga, attributeColour(vga, fg), fgRgb);
            vgaDacColour(vga, attributeColour(vga, bg), bgRgb);
            for (unsigned y = 0; y < s.charHeight; ++y) {
                // Glyphs lie 32 bytes apart whatever their height, in plane 2 of each 4-byte
                // group. Row 3 of character 0x41 in the font at 0 is at 4 * (0x41 * 32 + 3) + 2 =
                // 8334.
                uint8_t bits = memory[4 * (font + ch * 32u + y) + 2];
                for (unsigned x = 0; x < s.charWidth; ++x) {
                    bool on;
                    if (x < 8)
                        on = (bits >> (7 - x)) & 1;
                    else
                        on = lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
                    size_t at = (size_t(row * s.charHeight + y) * s.width + col * s.charWidth + x) * 3;
                    memcpy(&rgb[at], on ? fgRgb : bgRgb, 3);
                }
            }
        }
    }
}

void vgaDrawGraphics(const Vga &vga, const VgaScanOut &s, const VgaFrame &memory, std::vector<uint8_t> &rgb)
{
    uint8_t planeEnable = vga.attribute(0x12) & 0x0F;
    for (unsigned y = 0; y < s.height; ++y) {
        uint32_t line = s.startByte + y * s.lineBytes;
        for (unsigned x = 0; x < s.width; ++x) {
            uint8_t *out = &rgb[(size_t(y) * s.width + x) * 3];
            switch (s.format) {
            case PixelFormat::Planar4: {
                // 8 pixels an address: bit 7 of each plane's byte is the left.
                uint32_t at = line + (x / 8) * 4;
                // Pixel 10 is in the second group of 4 bytes, at bit 5; plane p supplies bit p of
                // the colour.
                unsigned b = 7 - (x & 7), colour = 0;
                for (unsigned p = 0; p < 4; ++p)
                    colour |= ((memory[at + p] >> b) & 1u) << p;
                // Planes switched off in AR12 read as 0 before the palette lookup.
                colour &= planeEnable;
                vgaDacColour(vga, attributeColour(vga, static_cast<uint8_t>(colour)), out);
                break;
            }
            case PixelFormat::Indexed8: vgaDacColour(vga, memory[line + x], out); break;
            case PixelFormat::Rgb555:
            case PixelFormat::Rgb565: {
                // Pixels are little-endian. Only green differs in width, 5 or 6 bits, and red
                // moves up by one bit to make room.
                unsigned v = memory[line + 2 * x] | (memory[line + 2 * x + 1] << 8);
                bool five = s.format == PixelFormat::Rgb555;
                unsigned r = five ? (v >> 10) & 0x1F : (v >> 11) & 0x1F;
                unsigned g = five ? (v >> 5) & 0x1F : (v >> 5) & 0x3F;
                unsigned b = v & 0x1F;
                out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
                out[1] = five ? static_cast<uint8_t>(g << 3 | g >> 2) : static_cast<uint8_t>(g << 2 | g >> 4);
                out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
                break;
            }
            default: {
                uint32_t at = line + bytesOf(s.format) * x;
                // Bytes are stored blue first, so the order is reversed for RGB. In the 4-byte
                // format the last byte is ignored.
                out[0] = memory[at + 2];
                out[1] = memory[at + 1];
                out[2] = memory[at];
                break;
            }
            }
        }
    }
}

bool vgaWritePng(const std::string &path, const std::vector<uint8_t> &rgb, unsigned width, unsigned height)
{
    // An empty picture counts as a failure, and no file is made.
    if (!width || !height)
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGB;
    // The zero stride tells libpng that rows follow each other without padding, as the drawing
    // functions lay them out.
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> vgaReadPng(const std::string &path, unsigned &width, unsigned &height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    // If the file cannot be opened or is no PNG, the result is empty and width and height keep the
    // caller's values.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return rgb;
    // Set before the size is computed, because PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        rgb.clear();
    width = image.width;
    height = image.height;
    return rgb;
}

} // namespace kxsim
