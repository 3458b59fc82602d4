// One input of the picture fuzz target, as bytes: a small fixed header (rule, strength, output
// format and PNG compression, BASE's length) followed by the two picture files, BASE first and
// TOP the rest. Shared by the target, which parses it, and the seeds' generator, which writes it.
#pragma once

#include "pictures/PngEncoder.h"
#include "pixels/BlendOperators.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace fuzzinput {

// The formats a blended picture is written in: the lossless three are read back and compared.
inline constexpr std::array<const char*, 4> OutputFormats{"png", "bmp", "ppm", "jpg"};
inline constexpr std::size_t RuleCount = 5;
inline constexpr int CompressionCount = pictures::SmallestCompression + 1;

struct BlendInput {
    pixels::BlendRule rule = pixels::BlendRule::Average;
    std::int32_t strength = 127;
    std::size_t outputFormat = 0; // an index into OutputFormats
    int compression = 0;          // from FastestCompression to SmallestCompression
    QByteArray base;
    QByteArray top;
};

// Byte 0 the rule, 1 to 4 the strength (little-endian), 5 the output format (its low two bits)
// and the compression (the rest), 6 to 9 BASE's length.
inline constexpr std::size_t HeaderBytes = 10;

// Any bytes make an input: out-of-range choices wrap around, and a BASE length past the end
// takes all that is left. Only inputs shorter than the header are none.
inline std::optional<BlendInput> ParseBlendInput(const std::uint8_t* data, std::size_t size)
{
    if (size < HeaderBytes)
        return std::nullopt;
    BlendInput input;
    input.rule = static_cast<pixels::BlendRule>(data[0] % RuleCount);
    input.strength = qFromLittleEndian<std::int32_t>(data + 1);
    input.outputFormat = data[5] % OutputFormats.size();
    input.compression = data[5] / static_cast<int>(OutputFormats.size()) % CompressionCount;
    const std::size_t pictureBytes = size - HeaderBytes;
    const std::size_t baseBytes = std::min<std::size_t>(qFromLittleEndian<std::uint32_t>(data + 6), pictureBytes);
    const auto* pictures = reinterpret_cast<const char*>(data + HeaderBytes);
    input.base = QByteArray(pictures, static_cast<qsizetype>(baseBytes));
    input.top = QByteArray(pictures + baseBytes, static_cast<qsizetype>(pictureBytes - baseBytes));
    return input;
}

inline QByteArray SerializeBlendInput(const BlendInput& input)
{
    std::array<std::uint8_t, HeaderBytes> header{};
    header[0] = static_cast<std::uint8_t>(input.rule);
    qToLittleEndian(input.strength, header.data() + 1);
    const auto compression = static_cast<std::size_t>(input.compression);
    header[5] = static_cast<std::uint8_t>(input.outputFormat + OutputFormats.size() * compression);
    qToLittleEndian(static_cast<std::uint32_t>(input.base.size()), header.data() + 6);
    return QByteArray(reinterpret_cast<const char*>(header.data()), header.size()) + input.base + input.top;
}

} // namespace fuzzinput
