// A screenshot the runner saved from a guest (the QEMU monitor's screendump
// as PNG), read back with libpng as 8-bit RGB.
#ifndef KESTRIX_GUEST_SCREENSHOT_H
#define KESTRIX_GUEST_SCREENSHOT_H

#include <png.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kxguest {

struct Screenshot {
    png_image image = {};
    std::vector<uint8_t> rgb;
    std::string error; // empty when the file was read
};

inline Screenshot readPng(const std::string &path)
{
    Screenshot s;
    s.image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&s.image, path.c_str())) {
        s.error = s.image.message;
        return s;
    }
    s.image.format = PNG_FORMAT_RGB;
    s.rgb.resize(PNG_IMAGE_SIZE(s.image));
    if (!png_image_finish_read(&s.image, nullptr, s.rgb.data(), 0, nullptr))
        s.error = s.image.message;
    return s;
}

} // namespace kxguest

#endif
