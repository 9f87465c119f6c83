#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nyvel::gallery
{

// An 8-bit RGB picture, rows from the top, three bytes per pixel.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    void set (int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
};

// Writes the picture as a PNG file; false when the file cannot be written.
bool writePng (const std::string& path, const Picture& picture);

} // namespace nyvel::gallery
