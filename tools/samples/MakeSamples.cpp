// Writes the four sample pictures the window program offers, sample1.bmp to sample4.bmp,
// as 256 x 100 uncompressed 24-bit bitmaps into the folder given on the command line.
// The pictures are computed, so every build makes the same bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Width = 256;
constexpr int Height = 100;

struct Colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// (x, y) counts from the top-left corner, as a person looks at the picture.
using Painter = std::function<Colour(int x, int y)>;

std::uint8_t Clamp(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// A hue from 0 to 1 around the colour wheel at full saturation.
Colour Hue(double hue, double brightness)
{
    const auto channel = [&](double offset) {
        const double distance = std::abs(std::fmod(hue * 6.0 + offset, 6.0) - 3.0);
        return Clamp(std::clamp(distance - 1.0, 0.0, 1.0) * 255.0 * brightness);
    };
    return {channel(0.0), channel(4.0), channel(2.0)};
}

// Rainbow ramp left to right, fading to black at the bottom.
Colour Rainbow(int x, int y)
{
    return Hue(x / double(Width), 1.0 - y / double(Height - 1) * 0.85);
}

// Dark blue night with a hard-edged white disc and a bright checkerboard band.
Colour MoonAndTiles(int x, int y)
{
    const double dx = x - 190.0;
    const double dy = y - 40.0;
    if (dx * dx + dy * dy < 28.0 * 28.0)
        return {250, 245, 220};
    if (y >= 70) {
        const bool light = ((x / 16) + (y / 10)) % 2 == 0;
        return light ? Colour{255, 210, 0} : Colour{20, 20, 20};
    }
    return {10, Clamp(20 + y), Clamp(60 + y * 2)};
}

// Diagonal stripes of strong colours over a grey ramp that runs from black to white.
Colour Stripes(int x, int y)
{
    const int band = ((x + y * 2) / 24) % 4;
    const auto grey = static_cast<std::uint8_t>(x);
    switch (band) {
    case 0:
        return {200, 30, 40};
    case 1:
        return {grey, grey, grey};
    case 2:
        return {30, 160, 60};
    default:
        return {grey, grey, grey};
    }
}

// A sunset: warm sky gradient, a sun near the horizon and a black hill silhouette.
Colour Sunset(int x, int y)
{
    const double hill = 72.0 + 14.0 * std::sin(x / 256.0 * 6.283 * 1.5);
    if (y > hill)
        return {0, 0, 0};
    const double dx = x - 70.0;
    const double dy = y - 62.0;
    if (dx * dx + dy * dy < 20.0 * 20.0)
        return {255, 240, 120};
    const double t = y / hill;
    return {Clamp(90 + 165 * t), Clamp(40 + 110 * t), Clamp(140 - 110 * t)};
}

void PutLittleEndian(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A bottom-up 24-bit BI_RGB file: 14-byte file header, 40-byte info header, then rows padded to 4 bytes.
std::vector<char> EncodeBmp(const Painter& paint)
{
    constexpr std::uint32_t rowBytes = (Width * 3 + 3) & ~3u;
    constexpr std::uint32_t pixelOffset = 14 + 40;
    constexpr std::uint32_t imageBytes = rowBytes * Height;
    std::vector<char> out;
    out.reserve(pixelOffset + imageBytes);
    out.push_back('B');
    out.push_back('M');
    PutLittleEndian(out, pixelOffset + imageBytes, 4); // file size
    PutLittleEndian(out, 0, 4);                        // reserved
    PutLittleEndian(out, pixelOffset, 4);              // offset of the pixels
    PutLittleEndian(out, 40, 4);                       // info header size
    PutLittleEndian(out, Width, 4);
    PutLittleEndian(out, Height, 4); // positive: bottom-up
    PutLittleEndian(out, 1, 2);      // planes
    PutLittleEndian(out, 24, 2);     // bits per pixel
    PutLittleEndian(out, 0, 4);      // BI_RGB
    PutLittleEndian(out, imageBytes, 4);
    PutLittleEndian(out, 3780, 4); // 96 dots per inch, in pixels per metre
    PutLittleEndian(out, 3780, 4);
    PutLittleEndian(out, 0, 4); // colours used
    PutLittleEndian(out, 0, 4); // important colours
    for (int row = Height - 1; row >= 0; --row) {
        for (int x = 0; x < Width; ++x) {
            const Colour colour = paint(x, row);
            out.push_back(static_cast<char>(colour.blue));
            out.push_back(static_cast<char>(colour.green));
            out.push_back(static_cast<char>(colour.red));
        }
        out.resize(out.size() + (rowBytes - Width * 3), '\0');
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::array<Painter, 4> painters = {Rainbow, MoonAndTiles, Stripes, Sunset};
    for (std::size_t i = 0; i < painters.size(); ++i) {
        const std::filesystem::path path = folder / ("sample" + std::to_string(i + 1) + ".bmp");
        const std::vector<char> bytes = EncodeBmp(painters[i]);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
