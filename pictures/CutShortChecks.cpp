// Container checks for the files Qt's readers would read short: where a bitmap's pixel data or
// run-length codes must end, GIF's trailer, JPEG's end-of-image marker after the last scan, the
// closing brace of XBM, PNG's end chunk, and the samples a PNM file's header declares.
#include "pictures/CutShortChecks.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace pictures {
namespace {

using Bytes = std::span<const uchar>;

template <typename Field>
Field LittleEndianAt(Bytes file, std::size_t offset)
{
    return qFromLittleEndian<Field>(file.data() + offset);
}

// Run-length bitmap rows have no fixed size: the codes are followed to the end-of-bitmap code
// (0, 1), which a whole file has. A code 0, n with n of 3 or more starts n literal pixels, held
// in n bytes (8 bits a pixel) or n / 2 rounded up (4 bits), padded to an even count; 0, 0 ends a
// row and 0, 2 moves by the next two bytes.
bool RunLengthCodesEnd(Bytes file, std::size_t offset, bool fourBits)
{
    while (offset + 1 < file.size()) {
        const uchar count = file[offset];
        const uchar code = file[offset + 1];
        offset += 2;
        if (count > 0 || code == 0)
            continue;
        if (code == 1)
            return true;
        if (code == 2) {
            offset += 2;
            continue;
        }
        const std::size_t literalBytes = fourBits ? (code + 1u) / 2u : code;
        offset += literalBytes + literalBytes % 2;
    }
    return false;
}

// Qt's BMP reader leaves the rows missing from a cut-short file black and reports success, so
// the pixel data is measured against what the headers declare: where it starts (offset 10), the
// size of the info header (14), then the bits per pixel and the compression, at 24 in the
// 12-byte core header of OS/2 (which has no compression) and at 28 and 30 in the others.
// Uncompressed rows are padded to a multiple of four bytes.
bool IsCutShortBitmap(Bytes file, QSize size)
{
    constexpr quint32 uncompressed = 0;
    constexpr quint32 runLength8 = 1;
    constexpr quint32 runLength4 = 2;
    constexpr quint32 bitFields = 3;
    constexpr quint32 alphaBitFields = 6;
    constexpr quint32 coreHeaderBytes = 12;
    if (file.size() < 26)
        return true;
    const auto dataOffset = LittleEndianAt<quint32>(file, 10);
    const auto infoHeaderBytes = LittleEndianAt<quint32>(file, 14);
    const bool core = infoHeaderBytes == coreHeaderBytes;
    if (!core && file.size() < 34)
        return true;
    const quint16 bitsPerPixel = LittleEndianAt<quint16>(file, core ? 24 : 28);
    const quint32 compression = core ? uncompressed : LittleEndianAt<quint32>(file, 30);
    if (dataOffset >= file.size())
        return true;
    if (compression == runLength8 || compression == runLength4)
        return !RunLengthCodesEnd(file, dataOffset, compression == runLength4);
    if (compression != uncompressed && compression != bitFields && compression != alphaBitFields)
        return false;
    const std::uint64_t rowBytes = (std::uint64_t(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return file.size() < dataOffset + rowBytes * std::uint64_t(size.height());
}

// Skips GIF data sub-blocks (a length byte, that many bytes, until a length of 0) from `offset`;
// false when the file ends first.
bool SkipSubBlocks(Bytes file, std::size_t& offset)
{
    while (offset < file.size()) {
        const uchar length = file[offset++];
        if (length == 0)
            return true;
        offset += length;
    }
    return false;
}

// The size of a colour table announced by a GIF flags byte: 3 bytes per colour, 2^(n+1) colours.
std::size_t ColourTableBytes(uchar flags)
{
    return (flags & 0x80) ? 3u * (2u << (flags & 0x07)) : 0u;
}

// A GIF file is a screen descriptor, then extensions (0x21) and images (0x2C) in sub-blocks, and
// the trailer (0x3B); Qt shows whatever frames it got when the file ends early.
bool IsCutShortGif(Bytes file)
{
    constexpr std::size_t screenDescriptorEnd = 13;
    constexpr std::size_t imageDescriptorBytes = 9;
    if (file.size() < screenDescriptorEnd)
        return true;
    std::size_t offset = screenDescriptorEnd + ColourTableBytes(file[10]);
    while (offset < file.size()) {
        const uchar block = file[offset++];
        if (block == 0x3B)
            return false;
        if (block == 0x21) {
            ++offset; // the extension's label
        } else if (block == 0x2C) {
            if (offset + imageDescriptorBytes > file.size())
                return true;
            offset += imageDescriptorBytes + ColourTableBytes(file[offset + imageDescriptorBytes - 1]);
            ++offset; // the LZW code size
        } else {
            return false; // not cut short but garbled: left to the decoder
        }
        if (!SkipSubBlocks(file, offset))
            return true;
    }
    return true;
}

// After a scan's header comes entropy-coded data, in which 0xFF is followed by 0x00 (a stuffed
// byte), a restart marker 0xD0 to 0xD7 or more 0xFF fill bytes; any other byte after 0xFF is the
// next marker. Returns the offset of that marker's 0xFF, or the file's size when none comes.
std::size_t SkipEntropyCodedData(Bytes file, std::size_t offset)
{
    while (offset < file.size()) {
        const void* found = std::memchr(file.data() + offset, 0xFF, file.size() - offset);
        if (!found)
            return file.size();
        offset = static_cast<std::size_t>(static_cast<const uchar*>(found) - file.data());
        if (offset + 1 >= file.size())
            return file.size();
        const uchar next = file[offset + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
            offset += 2;
        else if (next == 0xFF)
            ++offset;
        else
            return offset;
    }
    return file.size();
}

// A JPEG file is a run of marker segments with their lengths, scans of entropy-coded data after
// each start-of-scan segment (0xDA), and the end-of-image marker (0xD9). libjpeg warns of a file
// cut inside a scan, but a progressive file cut between scans, or a file cut right after a scan
// header, decodes without a word.
bool IsCutShortJpeg(Bytes file)
{
    std::size_t offset = 2; // past the start-of-image marker
    while (offset < file.size()) {
        if (file[offset] != 0xFF) {
            ++offset; // stray bytes between segments, which libjpeg skips too
            continue;
        }
        while (offset < file.size() && file[offset] == 0xFF)
            ++offset;
        if (offset >= file.size())
            return true;
        const uchar marker = file[offset++];
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (offset + 2 > file.size())
            return true;
        offset += qFromBigEndian<quint16>(file.data() + offset);
        if (offset > file.size())
            return true;
        if (marker == 0xDA)
            offset = SkipEntropyCodedData(file, offset);
    }
    return true;
}

// A PNG file is its signature and chunks (a 4-byte length, a 4-byte type, the data, a 4-byte
// CRC), up to the IEND chunk.
bool IsCutShortPng(Bytes file)
{
    constexpr std::size_t signatureBytes = 8;
    constexpr std::size_t chunkFrameBytes = 12;
    std::size_t offset = signatureBytes;
    while (offset + chunkFrameBytes <= file.size()) {
        const std::size_t dataBytes = qFromBigEndian<quint32>(file.data() + offset);
        if (std::memcmp(file.data() + offset + 4, "IEND", 4) == 0)
            return false;
        offset += chunkFrameBytes + dataBytes;
    }
    return true;
}

// XBM is C source: the pixel values sit between braces, and Qt leaves missing ones zero.
bool IsCutShortXbm(Bytes file)
{
    const auto open = std::find(file.begin(), file.end(), uchar{'{'});
    return std::find(open, file.end(), uchar{'}'}) == file.end();
}

// What a PNM file's text header declares, and where its samples start.
struct PnmHeader {
    char kind = 0; // '1' to '6', from the magic number
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t largestValue = 1;
    std::size_t samplesStart = 0;
};

bool IsPnmSpace(uchar byte)
{
    return std::string_view(" \t\r\n\v\f").find(static_cast<char>(byte)) != std::string_view::npos;
}

// Skips white space and comments, which run from '#' to the end of their line.
std::size_t SkipPnmSpace(Bytes file, std::size_t offset)
{
    while (offset < file.size() && (IsPnmSpace(file[offset]) || file[offset] == '#')) {
        if (file[offset] == '#')
            offset = static_cast<std::size_t>(
                std::find(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end(), uchar{'\n'}) - file.begin());
        else
            ++offset;
    }
    return offset;
}

// A damaged header gives none: that is the reader's to report.
std::optional<PnmHeader> ReadPnmHeader(Bytes file)
{
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6')
        return std::nullopt;
    PnmHeader header;
    header.kind = static_cast<char>(file[1]);
    const bool bitmap = header.kind == '1' || header.kind == '4';
    std::array<std::uint64_t*, 3> values{&header.width, &header.height, &header.largestValue};
    std::size_t offset = 2;
    for (std::size_t index = 0; index < (bitmap ? 2u : 3u); ++index) {
        offset = SkipPnmSpace(file, offset);
        if (offset == file.size() || !std::isdigit(file[offset]))
            return std::nullopt;
        *values[index] = 0;
        // Values saturate far above any picture a reader takes, so no product below overflows.
        for (; offset < file.size() && std::isdigit(file[offset]); ++offset) {
            const auto digit = static_cast<std::uint64_t>(file[offset] - '0');
            *values[index] = std::min<std::uint64_t>(*values[index] * 10 + digit, std::uint64_t{1} << 32);
        }
    }
    header.samplesStart = offset;
    return header;
}

// Plain (text) samples are counted: a file with fewer than its header declares, or whose last
// value is not followed by the white space every writer puts there (and so may have lost digits),
// is cut short. A plain bitmap's samples need no space between them.
bool IsCutShortPlainPnm(Bytes file, const PnmHeader& header)
{
    const std::uint64_t needed = header.width * header.height * (header.kind == '3' ? 3 : 1);
    std::uint64_t samples = 0;
    std::size_t offset = header.samplesStart;
    while (samples < needed && (offset = SkipPnmSpace(file, offset)) < file.size()) {
        if (!std::isdigit(file[offset]))
            return false; // damaged rather than short
        ++samples;
        ++offset;
        if (header.kind != '1')
            while (offset < file.size() && std::isdigit(file[offset]))
                ++offset;
    }
    return samples < needed || offset == file.size();
}

// Binary samples follow the header after a single white-space byte, one or two bytes each (one
// bit for a bitmap, rows padded to whole bytes), with nothing to mark their end, so a missing
// tail is found by counting bytes.
bool IsCutShortBinaryPnm(Bytes file, const PnmHeader& header)
{
    const std::uint64_t sampleBytes = header.largestValue > 255 ? 2 : 1;
    const std::uint64_t rowBytes = header.kind == '4'   ? (header.width + 7) / 8
                                   : header.kind == '5' ? header.width * sampleBytes
                                                        : header.width * 3 * sampleBytes;
    const std::uint64_t available = file.size() - header.samplesStart;
    if (available == 0)
        return true;
    return rowBytes != 0 && (available - 1) / rowBytes < header.height;
}

bool IsCutShortPnm(Bytes file)
{
    const std::optional<PnmHeader> header = ReadPnmHeader(file);
    if (!header)
        return false;
    return header->kind <= '3' ? IsCutShortPlainPnm(file, *header) : IsCutShortBinaryPnm(file, *header);
}

} // namespace

bool IsCheckedFormat(const QByteArray& format)
{
    static const std::array<QByteArray, 10> checked{"png", "bmp", "jpeg", "gif",  "pbm",
                                                    "pgm", "ppm", "xbm",  "tiff", "webp"};
    return std::find(checked.begin(), checked.end(), format) != checked.end();
}

bool IsCutShort(Bytes file, const QByteArray& format, QSize size)
{
    if (format == "png")
        return IsCutShortPng(file);
    if (format == "jpeg")
        return IsCutShortJpeg(file);
    if (format == "bmp")
        return IsCutShortBitmap(file, size);
    if (format == "gif")
        return IsCutShortGif(file);
    if (format == "xbm")
        return IsCutShortXbm(file);
    if (format == "pbm" || format == "pgm" || format == "ppm")
        return IsCutShortPnm(file);
    return false;
}

} // namespace pictures
