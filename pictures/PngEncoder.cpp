// The PNG container written by hand around libdeflate, since no packaged PNG library can hand its
// deflate to a faster one: signature, IHDR, the filtered rows in one zlib stream split into IDAT
// chunks, IEND, each chunk with its CRC; and the picture's colour profile, when it has one, in iCCP.
#include "pictures/PngEncoder.h"
#include "pictures/PngFilters.h"

#include <libdeflate.h>

#include <QColorSpace>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace pictures {
namespace {

enum class RowFilter { None, Sub, Adaptive };

struct Level {
    RowFilter filter;
    int deflateLevel; // libdeflate's scale, 0 to 12
};

// Sub alone (each byte less the same channel of the pixel before) gets most of the gain of
// filtering at a fraction of the cost; from level 4 on, each row takes whichever of the five
// filters leaves the smallest bytes, as libpng does, and the deflate levels reach libdeflate's
// strongest, so that level 9 writes files no larger than libpng's defaults.
constexpr std::array<Level, SmallestCompression + 1> Levels{{
    {RowFilter::None, 0},
    {RowFilter::Sub, 1},
    {RowFilter::Sub, 2},
    {RowFilter::Sub, 3},
    {RowFilter::Adaptive, 5},
    {RowFilter::Adaptive, 6},
    {RowFilter::Adaptive, 7},
    {RowFilter::Adaptive, 9},
    {RowFilter::Adaptive, 10},
    {RowFilter::Adaptive, 12},
}};

// A chunk's data may be up to 2^31 - 1 bytes long; shorter IDAT chunks keep readers' buffers small.
constexpr std::size_t IdatBytes = std::size_t{1} << 20;

// QImage::Format_RGB32 and Format_ARGB32 hold blue, green, red, alpha in memory; PNG wants red,
// green, blue and, with alpha, alpha.
void ToPngOrder(const uchar* cells, int width, int channels, uchar* row)
{
    for (int x = 0; x < width; ++x, cells += 4, row += channels) {
        row[0] = cells[2];
        row[1] = cells[1];
        row[2] = cells[0];
        if (channels == 4)
            row[3] = cells[3];
    }
}

// Filters `row` (of `bytes` bytes, `step` bytes a pixel) against `previous` (zeros for the first
// row) with `type` into `out`, which takes the type byte first.
void FilterRow(FilterType type, const uchar* row, const uchar* previous, std::size_t bytes, std::size_t step,
               uchar* out)
{
    *out++ = type;
    for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= step ? row[i - step] : 0;
        const int up = previous[i];
        const int upLeft = i >= step ? previous[i - step] : 0;
        int predicted = 0;
        switch (type) {
        case FilterNone:
            break;
        case FilterSub:
            predicted = left;
            break;
        case FilterUp:
            predicted = up;
            break;
        case FilterAverage:
            predicted = (left + up) / 2;
            break;
        case FilterPaeth:
            predicted = Paeth(left, up, upLeft);
            break;
        }
        out[i] = static_cast<uchar>(row[i] - predicted);
    }
}

// The Sub filter alone, in the loop the compiler vectorises best.
void SubRow(const uchar* row, std::size_t bytes, std::size_t step, uchar* out)
{
    *out++ = FilterSub;
    std::memcpy(out, row, std::min(step, bytes));
    for (std::size_t i = step; i < bytes; ++i)
        out[i] = static_cast<uchar>(row[i] - row[i - step]);
}

// libpng's choice: the filter whose bytes, read as signed, add up to the least.
std::uint64_t Cost(const uchar* filtered, std::size_t bytes)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[i]))));
    return sum;
}

void AdaptiveRow(const uchar* row, const uchar* previous, std::size_t bytes, std::size_t step, uchar* out,
                 uchar* scratch)
{
    FilterRow(FilterNone, row, previous, bytes, step, out);
    std::uint64_t best = Cost(out + 1, bytes);
    for (FilterType type : {FilterSub, FilterUp, FilterAverage, FilterPaeth}) {
        FilterRow(type, row, previous, bytes, step, scratch);
        const std::uint64_t cost = Cost(scratch + 1, bytes);
        if (cost < best) {
            best = cost;
            std::memcpy(out, scratch, bytes + 1);
        }
    }
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

void AppendChunk(QByteArray& file, const char* type, const uchar* data, std::size_t bytes)
{
    std::array<uchar, 8> head{};
    qToBigEndian(static_cast<quint32>(bytes), head.data());
    std::memcpy(head.data() + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
    // libdeflate answers a null buffer with the starting value, whatever the crc given.
    if (bytes > 0)
        crc = libdeflate_crc32(crc, data, bytes);
    std::array<uchar, 4> tail{};
    qToBigEndian(crc, tail.data());
    file.append(reinterpret_cast<const char*>(head.data()), head.size());
    file.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(bytes));
    file.append(reinterpret_cast<const char*>(tail.data()), tail.size());
}

// The iCCP chunk's data for `colorSpace`: a profile name, its end, compression method 0 and the
// ICC profile deflated into a zlib stream. Empty without a profile or the memory for one.
QByteArray ProfileChunk(const QColorSpace& colorSpace, libdeflate_compressor* compressor)
{
    if (!colorSpace.isValid())
        return {};
    const QByteArray profile = colorSpace.iccProfile();
    if (profile.isEmpty())
        return {};
    try {
        static constexpr char head[] = "ICC Profile\0"; // name, its end, method 0 (deflate)
        QByteArray data(head, sizeof head);
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor, static_cast<std::size_t>(profile.size()));
        const qsizetype start = data.size();
        data.resize(start + static_cast<qsizetype>(bound));
        const std::size_t deflated = libdeflate_zlib_compress(
            compressor, profile.constData(), static_cast<std::size_t>(profile.size()), data.data() + start, bound);
        if (deflated == 0)
            return {};
        data.resize(start + static_cast<qsizetype>(deflated));
        return data;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace

std::optional<QByteArray> EncodePng(const QImage& picture, int compression)
{
    const Level level =
        Levels[static_cast<std::size_t>(std::clamp(compression, FastestCompression, SmallestCompression))];
    const QImage cells = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32)
                                                   : picture.convertToFormat(QImage::Format_RGB32);
    if (cells.isNull())
        return std::nullopt;
    const std::size_t channels = picture.hasAlphaChannel() ? 4 : 3;
    const auto width = static_cast<std::size_t>(cells.width());
    const auto height = static_cast<std::size_t>(cells.height());
    const std::size_t rowBytes = width * channels;

    const std::size_t filteredBytes = height * (rowBytes + 1);
    std::unique_ptr<uchar[]> filtered(new (std::nothrow) uchar[filteredBytes]);
    const std::unique_ptr<uchar[]> rows(new (std::nothrow) uchar[3 * rowBytes + 1]);
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level.deflateLevel));
    if (!filtered || !rows || !compressor)
        return std::nullopt;
    uchar* row = rows.get();
    uchar* previous = row + rowBytes;
    uchar* scratch = previous + rowBytes;
    std::memset(previous, 0, rowBytes);
    for (std::size_t y = 0; y < height; ++y) {
        ToPngOrder(cells.constScanLine(static_cast<int>(y)), cells.width(), static_cast<int>(channels), row);
        uchar* out = filtered.get() + y * (rowBytes + 1);
        switch (level.filter) {
        case RowFilter::None:
            FilterRow(FilterNone, row, previous, rowBytes, channels, out);
            break;
        case RowFilter::Sub:
            SubRow(row, rowBytes, channels, out);
            break;
        case RowFilter::Adaptive:
            AdaptiveRow(row, previous, rowBytes, channels, out, scratch);
            break;
        }
        std::swap(row, previous);
    }

    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    const std::unique_ptr<uchar[]> deflated(new (std::nothrow) uchar[bound]);
    if (!deflated)
        return std::nullopt;
    const std::size_t deflatedBytes =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredBytes, deflated.get(), bound);
    if (deflatedBytes == 0)
        return std::nullopt;
    filtered.reset(); // before the file's bytes need memory of their own

    const QByteArray profile = ProfileChunk(picture.colorSpace(), compressor.get());
    try {
        QByteArray file;
        const std::size_t chunks = (deflatedBytes + IdatBytes - 1) / IdatBytes;
        file.reserve(static_cast<qsizetype>(8 + 25 + static_cast<std::size_t>(profile.size()) + 12 + deflatedBytes +
                                            12 * chunks + 12));
        file.append("\x89PNG\r\n\x1a\n", 8);
        std::array<uchar, 13> header{};
        qToBigEndian(static_cast<quint32>(width), header.data());
        qToBigEndian(static_cast<quint32>(height), header.data() + 4);
        header[8] = 8;                     // bits per channel
        header[9] = channels == 4 ? 6 : 2; // colour type: RGBA or RGB
        // Compression method, filter method and interlacing stay 0: deflate, the five filters, none.
        AppendChunk(file, "IHDR", header.data(), header.size());
        if (!profile.isEmpty())
            AppendChunk(file, "iCCP", reinterpret_cast<const uchar*>(profile.constData()),
                        static_cast<std::size_t>(profile.size()));
        for (std::size_t offset = 0; offset < deflatedBytes; offset += IdatBytes)
            AppendChunk(file, "IDAT", deflated.get() + offset, std::min(IdatBytes, deflatedBytes - offset));
        AppendChunk(file, "IEND", nullptr, 0);
        return file;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace pictures
