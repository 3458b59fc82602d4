// The commonest bitmaps (24 bits a pixel, uncompressed, with a Windows info header) by rows: the
// headers are read at their fixed offsets (the pixels' offset at 10, the info header's size at 14,
// width and height at 18 and 22, planes at 26, bits per pixel at 28, compression at 30), and each
// band's rows are read where they lie: from the end of the pixel data backwards for the usual
// bottom-up bitmap, from its start for a top-down one (a negative height).
#include "pictures/RowReaders.h"

#include "pixels/BgrCells.h"

#include <QtEndian>

#include <algorithm>
#include <bit>

namespace pictures {
namespace {

static_assert(std::endian::native == std::endian::little,
              "QImage::Format_RGB32 keeps blue, green, red, alpha in memory, as a cell does, only on "
              "little-endian machines");

class BmpRows final : public RowReader {
public:
    BmpRows(std::unique_ptr<ByteSource> source, const RowsHeader& header, std::int64_t dataOffset, std::size_t rowBytes,
            bool topDown)
        : m_source(std::move(source)), m_dataOffset(dataOffset), m_rowBytes(rowBytes), m_topDown(topDown)
    {
        m_header = header;
    }

    Expected<> Read(std::span<pixels::PixelQuad> cells) override
    {
        const std::size_t rows = TRY(RowsAsked(cells.size(), m_header.width, m_header.height - m_nextRow));
        const auto width = static_cast<std::size_t>(m_header.width);
        // Rows are read in groups of about a piece, each group one run of the file.
        const std::size_t groupRows = std::max<std::size_t>(1, ByteSource::PieceBytes / m_rowBytes);
        for (std::size_t done = 0; done < rows;) {
            const std::size_t group = std::min(groupRows, rows - done);
            const std::int64_t top = m_nextRow + static_cast<std::int64_t>(done);
            // The stored row of the group's first row in the file, counted from the data's start.
            const std::int64_t first = m_topDown ? top : m_header.height - top - static_cast<std::int64_t>(group);
            const std::span<const std::uint8_t> bytes =
                TRY(m_source->Bytes(m_dataOffset + first * static_cast<std::int64_t>(m_rowBytes), group * m_rowBytes));
            if (bytes.size() < group * m_rowBytes)
                return ChangedWhileRead();
            for (std::size_t row = 0; row < group; ++row) {
                const std::size_t stored = m_topDown ? row : group - 1 - row;
                pixels::BgrToCells(bytes.data() + stored * m_rowBytes, width, cells.data() + (done + row) * width);
            }
            done += group;
        }
        m_nextRow += static_cast<std::int64_t>(rows);
        return {};
    }

    Expected<> Finish() override { return m_source->Unchanged(); }

private:
    std::unique_ptr<ByteSource> m_source;
    std::int64_t m_dataOffset;
    std::size_t m_rowBytes;
    bool m_topDown;
    std::int64_t m_nextRow = 0;
};

} // namespace

Expected<std::unique_ptr<RowReader>> OpenBmpRows(std::unique_ptr<ByteSource> source)
{
    constexpr std::size_t headersBytes = 14 + 40;
    const std::span<const std::uint8_t> file = TRY(source->Bytes(0, headersBytes));
    if (file.size() < headersBytes || file[0] != 'B' || file[1] != 'M')
        return LeftToWholePicture();
    const auto dataOffset = qFromLittleEndian<quint32>(file.data() + 10);
    const auto infoHeaderBytes = qFromLittleEndian<quint32>(file.data() + 14);
    const auto width = qFromLittleEndian<qint32>(file.data() + 18);
    const auto height = qFromLittleEndian<qint32>(file.data() + 22);
    const auto planes = qFromLittleEndian<quint16>(file.data() + 26);
    const auto bitsPerPixel = qFromLittleEndian<quint16>(file.data() + 28);
    const auto compression = qFromLittleEndian<quint32>(file.data() + 30);
    // Qt reads no bitmap wider or higher than 16384, and neither does this.
    constexpr qint32 largestSide = 16384;
    if (infoHeaderBytes != 40 || planes != 1 || bitsPerPixel != 24 || compression != 0 || width <= 0 ||
        width > largestSide || height == 0 || height < -largestSide || height > largestSide ||
        dataOffset < headersBytes)
        return LeftToWholePicture();
    const bool topDown = height < 0;
    const std::int64_t rows = topDown ? -std::int64_t{height} : height;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // A file too short for its rows is Qt's to judge.
    if (source->Size() < std::int64_t{dataOffset} + rows * static_cast<std::int64_t>(rowBytes))
        return LeftToWholePicture();
    return std::make_unique<BmpRows>(std::move(source), PlainHeader(width, static_cast<std::int32_t>(rows)), dataOffset,
                                     rowBytes, topDown);
}

} // namespace pictures
