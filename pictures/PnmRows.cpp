// Binary PPM (P6) and PGM (P5) files with 8-bit samples (a largest value of 255) by rows. The text
// header is read as Qt's reader reads it, but only in its plain form (numbers apart by white space
// and comments, one white-space byte after the largest value); anything else, and a file too short
// for its rows, is left to Qt's reader. Each row is a run of bytes from the samples' start.
#include "pictures/RowReaders.h"

#include "pictures/PngRows.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace pictures {
namespace {

bool IsSpace(std::uint8_t byte)
{
    return std::string_view(" \t\r\n\v\f").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool IsDigit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

// Qt's reader takes sides of up to 32767.
constexpr std::int64_t LargestSide = 32767;

struct PnmLayout {
    bool grey = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t samplesStart = 0;
};

// The three numbers of a P5 or P6 header and where the samples start; nothing for anything else.
std::optional<PnmLayout> ReadLayout(std::span<const std::uint8_t> header)
{
    if (header.size() < 2 || header[0] != 'P' || (header[1] != '5' && header[1] != '6'))
        return std::nullopt;
    std::int64_t values[3] = {};
    std::size_t offset = 2;
    for (std::int64_t& value : values) {
        // White space and comments, which run from '#' to the end of their line.
        while (offset < header.size() && (IsSpace(header[offset]) || header[offset] == '#')) {
            if (header[offset] == '#') {
                while (offset < header.size() && header[offset] != '\n')
                    ++offset;
            } else {
                ++offset;
            }
        }
        const std::size_t digits = offset;
        for (; offset < header.size() && IsDigit(header[offset]) && offset - digits < 6; ++offset)
            value = value * 10 + (header[offset] - '0');
        // A number ends in white space; the largest value in exactly one byte of it.
        if (offset == digits || offset >= header.size() || !IsSpace(header[offset]))
            return std::nullopt;
    }
    if (values[0] < 1 || values[0] > LargestSide || values[1] < 1 || values[1] > LargestSide || values[2] != 255)
        return std::nullopt;
    return PnmLayout{header[1] == '5', static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                     offset + 1};
}

class PnmRows final : public RowReader {
public:
    PnmRows(std::unique_ptr<ByteSource> source, const PnmLayout& layout)
        : m_source(std::move(source)), m_grey(layout.grey),
          m_samplesStart(static_cast<std::int64_t>(layout.samplesStart)),
          m_rowBytes(static_cast<std::size_t>(layout.width) * (layout.grey ? 1 : 3))
    {
        m_header = PlainHeader(layout.width, layout.height);
    }

    Expected<> Read(std::span<pixels::PixelQuad> cells) override
    {
        const std::size_t rows = TRY(RowsAsked(cells.size(), m_header.width, m_header.height - m_nextRow));
        const auto width = static_cast<std::size_t>(m_header.width);
        const std::size_t groupRows = std::max<std::size_t>(1, ByteSource::PieceBytes / m_rowBytes);
        for (std::size_t done = 0; done < rows;) {
            const std::size_t group = std::min(groupRows, rows - done);
            const std::int64_t first = m_nextRow + static_cast<std::int64_t>(done);
            const std::span<const std::uint8_t> bytes = TRY(
                m_source->Bytes(m_samplesStart + first * static_cast<std::int64_t>(m_rowBytes), group * m_rowBytes));
            if (bytes.size() < group * m_rowBytes)
                return ChangedWhileRead();
            for (std::size_t row = 0; row < group; ++row) {
                const std::uint8_t* samples = bytes.data() + row * m_rowBytes;
                pixels::PixelQuad* out = cells.data() + (done + row) * width;
                if (m_grey) {
                    for (std::size_t x = 0; x < width; ++x)
                        out[x] = {samples[x], samples[x], samples[x], 0xFF};
                } else {
                    RgbRowToCells(samples, width, out);
                }
            }
            done += group;
        }
        m_nextRow += static_cast<std::int64_t>(rows);
        return {};
    }

    Expected<> Finish() override { return m_source->Unchanged(); }

private:
    std::unique_ptr<ByteSource> m_source;
    bool m_grey;
    std::int64_t m_samplesStart;
    std::size_t m_rowBytes;
    std::int64_t m_nextRow = 0;
};

} // namespace

Expected<std::unique_ptr<RowReader>> OpenPnmRows(std::unique_ptr<ByteSource> source)
{
    const std::span<const std::uint8_t> first = TRY(source->Bytes(0, ByteSource::PieceBytes));
    const std::optional<PnmLayout> layout = ReadLayout(first);
    if (!layout)
        return LeftToWholePicture();
    const std::int64_t rowBytes = std::int64_t{layout->width} * (layout->grey ? 1 : 3);
    if (source->Size() < static_cast<std::int64_t>(layout->samplesStart) + rowBytes * layout->height)
        return LeftToWholePicture();
    return std::make_unique<PnmRows>(std::move(source), *layout);
}

} // namespace pictures
