// The chunks are walked and their CRCs checked as libpng does, the IDAT data inflated in one call
// into the filtered rows, and each row unfiltered in place and spread into 32-bit cells.
#include "pictures/PngDecoder.h"
#include "pictures/PngRows.h"

#include <libdeflate.h>

#include <QtEndian>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pictures {
namespace {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

} // namespace

std::optional<QImage> DecodeCommonPng(std::span<const uchar> file)
{
    constexpr std::size_t signatureBytes = 8;
    if (file.size() < signatureBytes || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", signatureBytes) != 0)
        return std::nullopt;

    std::optional<PngLayout> header;
    std::vector<std::span<const uchar>> pictureData;
    bool ended = false;
    for (std::size_t offset = signatureBytes; !ended;) {
        if (file.size() - offset < 12)
            return std::nullopt;
        const std::size_t length = qFromBigEndian<quint32>(file.data() + offset);
        if (length > file.size() - offset - 12)
            return std::nullopt;
        const uchar* type = file.data() + offset + 4;
        const std::span<const uchar> data(type + 4, length);
        const quint32 crc = qFromBigEndian<quint32>(type + 4 + length);
        // libdeflate answers a null buffer with the starting value, whatever the crc given.
        const quint32 computed = length > 0 ? libdeflate_crc32(libdeflate_crc32(0, type, 4), data.data(), length)
                                            : libdeflate_crc32(0, type, 4);
        if (crc != computed)
            return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            header = ReadCommonPngLayout(data);
            if (!header)
                return std::nullopt;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            pictureData.push_back(data);
        } else if (ChunkNeedsQt(type)) {
            return std::nullopt;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        offset += 12 + length;
    }
    if (!header || pictureData.empty())
        return std::nullopt;

    // One IDAT chunk is inflated where it lies; several are joined first.
    std::vector<uchar> joined;
    std::span<const uchar> deflated = pictureData.front();
    const std::size_t width = header->width;
    const std::size_t height = header->height;
    const std::size_t rowBytes = width * header->channels;
    const std::size_t filteredBytes = height * (rowBytes + 1);
    // Qt refuses sizes whose cells would not fit in memory's address range, so once the picture
    // exists, the sizes below cannot wrap around.
    QImage picture(static_cast<int>(width), static_cast<int>(height),
                   header->channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    const std::unique_ptr<uchar[]> filtered(new (std::nothrow) uchar[filteredBytes]);
    const std::unique_ptr<uchar[]> zeros(new (std::nothrow) uchar[rowBytes]());
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!filtered || !zeros || !decompressor)
        return std::nullopt;
    try {
        if (pictureData.size() > 1) {
            for (const std::span<const uchar> part : pictureData)
                joined.insert(joined.end(), part.begin(), part.end());
            deflated = joined;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (libdeflate_zlib_decompress(decompressor.get(), deflated.data(), deflated.size(), filtered.get(), filteredBytes,
                                   nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;

    const uchar* previous = zeros.get();
    for (std::size_t y = 0; y < height; ++y) {
        uchar* row = filtered.get() + y * (rowBytes + 1);
        if (!UnfilterPngRow(row[0], row + 1, previous, rowBytes, header->channels))
            return std::nullopt;
        PngRowToCells(row + 1, width, header->channels,
                      reinterpret_cast<pixels::PixelQuad*>(picture.scanLine(static_cast<int>(y))));
        previous = row + 1;
    }
    return picture;
}

} // namespace pictures
