/*
 * Holds a packed top-down RGB pixel buffer and writes it with libpng as an 8-bit, non-interlaced
 * RGB PNG, one row at a time.
 */
#include "PngFile.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace nyvel::gallery
{

void Picture::set (int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Does no bounds check: x and y must lie inside the picture, and rgb must already hold width ×
    // height × 3 bytes.
    const auto at = (static_cast<std::size_t> (y) * static_cast<std::size_t> (width) + static_cast<std::size_t> (x)) * 3;
    rgb[at] = r;
    rgb[at + 1] = g;
    rgb[at + 2] = b;
}

bool writePng (const std::string& path, const Picture& picture)
{
    // The unique_ptr closes the FILE on every return, including the setjmp error path.
    const std::unique_ptr<std::FILE, int (*) (std::FILE*)> file (std::fopen (path.c_str(), "wb"), &std::fclose);
    if (file == nullptr)
        return false;

    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // When png is null, info stays null too, so one check covers both failed creations.
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        return false;
    }
    // libpng reports errors by longjmp; nothing with a destructor is created past this point.
    if (setjmp (png_jmpbuf (png)))
    {
        // After a libpng error the partly written file stays on disk, and the caller only gets
        // false.
        png_destroy_write_struct (&png, &info);
        return false;
    }

    png_init_io (png, file.get());
    png_set_IHDR (png, info, static_cast<png_uint_32> (picture.width), static_cast<png_uint_32> (picture.height), 8,
                  PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row (png, picture.rgb.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (picture.width) * 3);
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return true;
}

} // namespace nyvel::gallery
