// The chunks are walked and their CRCs checked as libpng does, the IDAT data inflated in one call
// into the filtered rows, and each row unfiltered in place and spread into 32-bit cells.
#include "pictures/PngDecoder.h"
#include "pictures/PngFilters.h"

#include <libdeflate.h>

#include <QtEndian>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pictures {
namespace {

struct CommonHeader {
    quint32 width = 0;
    quint32 height = 0;
    std::size_t channels = 0; // 3 for RGB, 4 for RGBA
};

// Width, height, 8 bits a channel, colour type 2 (RGB) or 6 (RGBA), deflate, the standard
// filters, no interlacing: anything else is left to Qt.
std::optional<CommonHeader> ReadCommonHeader(std::span<const uchar> data)
{
    if (data.size() != 13 || data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] != 0 || data[11] != 0 ||
        data[12] != 0)
        return std::nullopt;
    CommonHeader header{qFromBigEndian<quint32>(data.data()), qFromBigEndian<quint32>(data.data() + 4),
                        data[9] == 6 ? 4u : 3u};
    if (header.width == 0 || header.height == 0 || header.width > 0x7FFFFFFFu || header.height > 0x7FFFFFFFu)
        return std::nullopt;
    return header;
}

// Undoes the filter of one row in place; `previous` is the row above, already unfiltered, or
// zeros for the first row. False for an unknown filter type.
bool Unfilter(uchar type, uchar* row, const uchar* previous, std::size_t bytes, std::size_t step)
{
    switch (type) {
    case FilterNone:
        return true;
    case FilterSub:
        for (std::size_t i = step; i < bytes; ++i)
            row[i] = static_cast<uchar>(row[i] + row[i - step]);
        return true;
    case FilterUp:
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uchar>(row[i] + previous[i]);
        return true;
    case FilterAverage:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            row[i] = static_cast<uchar>(row[i] + (left + previous[i]) / 2);
        }
        return true;
    case FilterPaeth:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            const int upLeft = i >= step ? previous[i - step] : 0;
            row[i] = static_cast<uchar>(row[i] + Paeth(left, previous[i], upLeft));
        }
        return true;
    default:
        return false;
    }
}

void ToCells(const uchar* row, std::size_t width, std::size_t channels, QRgb* cells)
{
    for (std::size_t x = 0; x < width; ++x, row += channels) {
        const uint alpha = channels == 4 ? row[3] : 0xFFu;
        cells[x] = (alpha << 24) | (uint{row[0]} << 16) | (uint{row[1]} << 8) | row[2];
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

} // namespace

std::optional<QImage> DecodeCommonPng(std::span<const uchar> file)
{
    constexpr std::size_t signatureBytes = 8;
    if (file.size() < signatureBytes || std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", signatureBytes) != 0)
        return std::nullopt;

    std::optional<CommonHeader> header;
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
            header = ReadCommonHeader(data);
            if (!header)
                return std::nullopt;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            pictureData.push_back(data);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return std::nullopt; // a transparent colour key gives RGB pictures alpha
        } else if (std::memcmp(type, "iCCP", 4) == 0) {
            return std::nullopt; // Qt's reader keeps the colour profile with the picture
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
        if (!Unfilter(row[0], row + 1, previous, rowBytes, header->channels))
            return std::nullopt;
        ToCells(row + 1, width, header->channels, reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y))));
        previous = row + 1;
    }
    return picture;
}

} // namespace pictures
