// The commonest PNG files (8-bit RGB, RGBA or indexed, not interlaced) by rows. The chunks are walked and
// their CRCs checked as libpng does; the IDAT data is inflated with ISA-L's streaming inflate (as
// fast as libdeflate's inflate of the whole stream at once, and twice as fast as zlib's) a batch
// of rows at a time (about a piece of filtered rows), each row unfiltered against the one above and
// spread into cells. After the last row, the deflate stream must end exactly there and the chunks
// must go on, whole, to IEND; anything unusual on the way leaves the file to the whole-picture
// reader, which decides what it is.
#include "pictures/PngRows.h"

#include "pictures/PngFilters.h"
#include "pictures/RowReaders.h"
#include "pixels/BgrCells.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace pictures {

std::optional<PngLayout> ReadCommonPngLayout(std::span<const std::uint8_t> data)
{
    if (data.size() != 13 || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return std::nullopt;
    const std::uint8_t bits = data[8];
    const std::uint8_t colourType = data[9];
    const bool palette = colourType == 3 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    if (!palette && (bits != 8 || (colourType != 2 && colourType != 6)))
        return std::nullopt;
    PngLayout layout{qFromBigEndian<quint32>(data.data()), qFromBigEndian<quint32>(data.data() + 4),
                     colourType == 6 ? 4u
                     : palette       ? 1u
                                     : 3u,
                     palette, bits};
    if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFFu || layout.height > 0x7FFFFFFFu)
        return std::nullopt;
    return layout;
}

bool ChunkNeedsQt(const std::uint8_t* type)
{
    return std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0;
}

namespace {

// Sub, Average and Paeth for `Step` bytes a pixel: the first pixel, which has nothing to its
// left, apart, so that the loop over the others has no test in it.
template <std::size_t Step>
void UnfilterFromLeft(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes)
{
    const std::size_t first = std::min(Step, bytes);
    switch (type) {
    case FilterSub:
        for (std::size_t i = Step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - Step]);
        return;
    case FilterAverage:
        for (std::size_t i = 0; i < first; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + previous[i] / 2);
        for (std::size_t i = Step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (row[i - Step] + previous[i]) / 2);
        return;
    default: // Paeth, whose nearest byte is the one above while left and above-left are 0
        for (std::size_t i = 0; i < first; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
        for (std::size_t i = Step; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + Paeth(row[i - Step], previous[i], previous[i - Step]));
        return;
    }
}

} // namespace

bool UnfilterPngRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes,
                    std::size_t step)
{
    switch (type) {
    case FilterNone:
        return true;
    case FilterUp:
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
        return true;
    case FilterSub:
    case FilterAverage:
    case FilterPaeth:
        if (step == 1)
            UnfilterFromLeft<1>(type, row, previous, bytes);
        else if (step == 3)
            UnfilterFromLeft<3>(type, row, previous, bytes);
        else if (step == 4)
            UnfilterFromLeft<4>(type, row, previous, bytes);
        else
            return false;
        return true;
    default:
        return false;
    }
}

void PngRowToCells(const std::uint8_t* row, std::size_t width, std::size_t channels, pixels::PixelQuad* cells)
{
    if (channels == 4)
        pixels::RgbaToCells(row, width, cells);
    else
        pixels::RgbToCells(row, width, cells);
}

namespace {

// libpng's default limit on either side; Qt's reader refuses the header of a larger picture.
constexpr std::uint32_t LargestSide = 1'000'000;

struct ChunkHead {
    std::uint32_t length = 0;
    std::array<std::uint8_t, 4> type{};

    bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
    // Critical chunks (an upper-case first letter) that a reader does not know stop libpng.
    bool UnknownCritical() const
    {
        return (type[0] & 0x20) == 0 && !Is("IHDR") && !Is("PLTE") && !Is("IDAT") && !Is("IEND");
    }
};

std::uint32_t Crc(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    // libdeflate answers an empty buffer with the starting value, whatever the crc given.
    return bytes.empty() ? crc : libdeflate_crc32(crc, bytes.data(), bytes.size());
}

// The length and type of the chunk at `offset`, which must lie whole within the file.
Expected<ChunkHead> ReadChunkHead(ByteSource& source, std::int64_t offset)
{
    const std::span<const std::uint8_t> bytes = TRY(source.Bytes(offset, 8));
    if (bytes.size() < 8)
        return LeftToWholePicture();
    ChunkHead head;
    head.length = qFromBigEndian<quint32>(bytes.data());
    std::memcpy(head.type.data(), bytes.data() + 4, 4);
    if (head.length > 0x7FFFFFFFu || source.Size() - offset - 12 < std::int64_t{head.length})
        return LeftToWholePicture();
    return head;
}

// Checks the CRC of the chunk at `offset` over its type and data.
Expected<> CheckChunk(ByteSource& source, std::int64_t offset, const ChunkHead& head)
{
    std::uint32_t crc = Crc(0, head.type);
    for (std::uint32_t done = 0; done < head.length;) {
        const std::span<const std::uint8_t> bytes =
            TRY(source.Bytes(offset + 8 + done, std::min<std::size_t>(head.length - done, ByteSource::PieceBytes)));
        crc = Crc(crc, bytes);
        done += static_cast<std::uint32_t>(bytes.size());
    }
    const std::span<const std::uint8_t> stored = TRY(source.Bytes(offset + 8 + head.length, 4));
    if (stored.size() < 4 || qFromBigEndian<quint32>(stored.data()) != crc)
        return LeftToWholePicture();
    return {};
}

class PngRows final : public RowReader {
public:
    PngRows(std::unique_ptr<ByteSource> source, const PngLayout& layout, std::vector<pixels::PixelQuad> palette)
        : m_source(std::move(source)), m_palette(std::move(palette)), m_channels(layout.channels),
          m_rowBytes(layout.RowBytes()), m_indexBits(layout.indexBits),
          m_batchCapacity(std::max<std::size_t>(1, ByteSource::PieceBytes / (m_rowBytes + 1)))
    {
        m_header = PlainHeader(static_cast<std::int32_t>(layout.width), static_cast<std::int32_t>(layout.height));
        m_header.alpha = layout.channels == 4;
    }

    // Starts at the first IDAT chunk, whose head is at `offset`.
    Expected<> Start(std::int64_t offset, const ChunkHead& head)
    {
        try {
            m_filtered.resize(m_batchCapacity * (m_rowBytes + 1));
            m_previous.assign(m_rowBytes, 0);
            m_inflater = std::make_unique<inflate_state>();
        } catch (const std::bad_alloc&) {
            return LeftToWholePicture();
        }
        isal_inflate_init(m_inflater.get());
        // The zlib wrapper: its header as zlib checks it, and the Adler-32 of the data at its end.
        m_inflater->crc_flag = ISAL_ZLIB;
        EnterData(offset, head);
        return {};
    }

    Expected<> Read(std::span<pixels::PixelQuad> cells) override
    {
        if (m_failure)
            return Fail(*m_failure);
        const std::size_t rows = TRY(RowsAsked(cells.size(), m_header.width, m_header.height - m_nextRow));
        const auto width = static_cast<std::size_t>(m_header.width);
        for (std::size_t row = 0; row < rows; ++row) {
            if (m_batchNext == m_batchRows) {
                if (auto inflated = InflateBatch(); !inflated) {
                    m_failure = inflated.error();
                    return Fail(*m_failure);
                }
            }
            const std::uint8_t* filtered = m_filtered.data() + m_batchNext * (m_rowBytes + 1) + 1;
            if (m_palette.empty()) {
                PngRowToCells(filtered, width, m_channels, cells.data() + row * width);
            } else if (!IndicesToCells(filtered, width, cells.data() + row * width)) {
                // An index past the palette's end: what a reader makes of it is the whole-picture
                // reader's to say.
                m_failure = LeftToWholePicture().value();
                return Fail(*m_failure);
            }
            ++m_batchNext;
        }
        m_nextRow += static_cast<std::int64_t>(rows);
        return {};
    }

    Expected<> Finish() override
    {
        if (m_failure)
            return Fail(*m_failure);
        TRY(EndOfStream());
        // The chunks after the picture's data, up to IEND, each whole.
        for (std::int64_t offset = m_offset;;) {
            const ChunkHead head = TRY(ReadChunkHead(*m_source, offset));
            if (head.Is("IDAT") || ChunkNeedsQt(head.type.data()) || (head.UnknownCritical() || head.Is("PLTE")) ||
                head.Is("IHDR"))
                return LeftToWholePicture();
            TRY(CheckChunk(*m_source, offset, head));
            if (head.Is("IEND"))
                break;
            offset += 12 + std::int64_t{head.length};
        }
        return m_source->Unchanged();
    }

private:
    // The palette's colours of a row of indices, packed from the high bits of each byte down.
    bool IndicesToCells(const std::uint8_t* indices, std::size_t width, pixels::PixelQuad* cells) const
    {
        const std::size_t colours = m_palette.size();
        std::size_t largest = 0;
        const auto put = [&](std::size_t x, std::size_t index) {
            largest = std::max(largest, index);
            cells[x] = m_palette[std::min(index, colours - 1)];
        };
        if (m_indexBits == 8) {
            for (std::size_t x = 0; x < width; ++x)
                put(x, indices[x]);
        } else {
            const std::size_t perByte = 8 / m_indexBits;
            const std::size_t mask = (std::size_t{1} << m_indexBits) - 1;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t shift = 8 - m_indexBits * (x % perByte + 1);
                put(x, (std::size_t{indices[x / perByte]} >> shift) & mask);
            }
        }
        return largest < colours;
    }

    void EnterData(std::int64_t offset, const ChunkHead& head)
    {
        m_chunkLeft = head.length;
        m_crc = Crc(0, head.type);
        m_offset = offset + 8;
    }

    // Gives the inflater the next of the picture's data; false when the IDAT chunks have ended,
    // with m_offset at the head of the chunk after them.
    Expected<bool> Feed()
    {
        while (m_chunkLeft == 0) {
            if (!m_inData)
                return false;
            const std::span<const std::uint8_t> stored = TRY(m_source->Bytes(m_offset, 4));
            if (stored.size() < 4 || qFromBigEndian<quint32>(stored.data()) != m_crc)
                return LeftToWholePicture();
            m_offset += 4;
            const ChunkHead head = TRY(ReadChunkHead(*m_source, m_offset));
            if (!head.Is("IDAT")) {
                m_inData = false;
                return false;
            }
            EnterData(m_offset, head);
        }
        const std::span<const std::uint8_t> bytes =
            TRY(m_source->Bytes(m_offset, std::min<std::size_t>(m_chunkLeft, ByteSource::PieceBytes)));
        if (bytes.empty())
            return LeftToWholePicture();
        m_crc = Crc(m_crc, bytes);
        if (!m_headerChecked) {
            // zlib's rules, which ISA-L leaves partly unchecked: deflate with a window of at most
            // 32 KiB, no preset dictionary, and the header's own check.
            if (bytes.size() < 2 || (bytes[0] & 0x0F) != 8 || (bytes[0] >> 4) > 7 || (bytes[1] & 0x20) != 0 ||
                (bytes[0] * 256 + bytes[1]) % 31 != 0)
                return LeftToWholePicture();
            m_headerChecked = true;
        }
        m_inflater->next_in = const_cast<std::uint8_t*>(bytes.data());
        m_inflater->avail_in = static_cast<std::uint32_t>(bytes.size());
        m_offset += static_cast<std::int64_t>(bytes.size());
        m_chunkLeft -= static_cast<std::uint32_t>(bytes.size());
        return true;
    }

    // Whether the deflate stream has ended, its check value read and found right.
    bool Ended() const { return m_inflater->block_state == ISAL_BLOCK_FINISH; }

    // Inflates the next batch of rows and unfilters them.
    Expected<> InflateBatch()
    {
        const std::size_t rows =
            std::min<std::size_t>(m_batchCapacity, static_cast<std::size_t>(m_header.height - m_inflatedRows));
        m_inflater->next_out = m_filtered.data();
        m_inflater->avail_out = static_cast<std::uint32_t>(rows * (m_rowBytes + 1));
        while (m_inflater->avail_out > 0) {
            // The inflater may have marked the stream's end while bytes of it still wait in its
            // own buffer, so the end is judged by what comes out, not by the mark.
            const bool fed = m_inflater->avail_in > 0 || Ended() || TRY(Feed());
            const std::uint32_t room = m_inflater->avail_out;
            if (isal_inflate(m_inflater.get()) != ISAL_DECOMP_OK)
                return LeftToWholePicture();
            if (m_inflater->avail_out == room && (!fed || Ended()))
                return LeftToWholePicture(); // the stream or the data ends before the picture
        }
        const std::uint8_t* previous = m_previous.data();
        for (std::size_t row = 0; row < rows; ++row) {
            std::uint8_t* filtered = m_filtered.data() + row * (m_rowBytes + 1);
            if (!UnfilterPngRow(filtered[0], filtered + 1, previous, m_rowBytes, m_channels))
                return LeftToWholePicture();
            previous = filtered + 1;
        }
        std::memcpy(m_previous.data(), previous, m_rowBytes);
        m_inflatedRows += static_cast<std::int64_t>(rows);
        m_batchRows = rows;
        m_batchNext = 0;
        return {};
    }

    // The deflate stream ends right after the last row, its check value right, and nothing of the
    // picture's data follows it.
    Expected<> EndOfStream()
    {
        if (m_inflatedRows != m_header.height)
            return LeftToWholePicture();
        while (!Ended()) {
            std::uint8_t beyond = 0;
            m_inflater->next_out = &beyond;
            m_inflater->avail_out = 1;
            if (m_inflater->avail_in == 0 && !TRY(Feed()))
                return LeftToWholePicture();
            if (isal_inflate(m_inflater.get()) != ISAL_DECOMP_OK || m_inflater->avail_out == 0)
                return LeftToWholePicture();
        }
        if (m_inflater->avail_in > 0 || TRY(Feed()))
            return LeftToWholePicture();
        return {};
    }

    std::unique_ptr<ByteSource> m_source;
    std::vector<pixels::PixelQuad> m_palette; // of an indexed picture: its colours, opaque
    std::size_t m_channels;
    std::size_t m_rowBytes;
    std::size_t m_indexBits;
    std::size_t m_batchCapacity;
    std::unique_ptr<inflate_state> m_inflater; // large: its window and buffers
    bool m_headerChecked = false;
    bool m_inData = true;                 // m_offset lies within the IDAT chunks
    std::int64_t m_offset = 0;            // the next byte of the file to read
    std::uint32_t m_chunkLeft = 0;        // of the current IDAT chunk's data
    std::uint32_t m_crc = 0;              // of the current IDAT chunk so far
    std::vector<std::uint8_t> m_filtered; // a batch of rows, each its filter type and bytes
    std::vector<std::uint8_t> m_previous; // the last row of the batch before, unfiltered
    std::size_t m_batchRows = 0;
    std::size_t m_batchNext = 0;
    std::int64_t m_inflatedRows = 0;
    std::int64_t m_nextRow = 0;
    std::optional<Failure> m_failure;
};

} // namespace

Expected<std::unique_ptr<RowReader>> OpenPngRows(std::unique_ptr<ByteSource> source)
{
    constexpr std::size_t signatureBytes = 8;
    const std::span<const std::uint8_t> signature = TRY(source->Bytes(0, signatureBytes));
    if (signature.size() < signatureBytes || std::memcmp(signature.data(), "\x89PNG\r\n\x1a\n", signatureBytes) != 0)
        return LeftToWholePicture();
    // The chunks before the picture's data: IHDR first, as libpng wants it.
    std::optional<PngLayout> layout;
    std::vector<pixels::PixelQuad> palette;
    std::int64_t offset = signatureBytes;
    for (;;) {
        const ChunkHead head = TRY(ReadChunkHead(*source, offset));
        if (head.Is("IDAT"))
            break;
        if (head.Is("IHDR") != (offset == signatureBytes) || head.Is("IEND") || ChunkNeedsQt(head.type.data()) ||
            head.UnknownCritical())
            return LeftToWholePicture();
        TRY(CheckChunk(*source, offset, head));
        if (head.Is("IHDR")) {
            const std::span<const std::uint8_t> data = TRY(source->Bytes(offset + 8, head.length));
            layout = ReadCommonPngLayout(data);
            if (!layout || layout->width > LargestSide || layout->height > LargestSide)
                return LeftToWholePicture();
        }
        // An RGB picture's palette only suggests colours to show it with; an indexed picture's is
        // its colours.
        if (head.Is("PLTE") && layout && layout->palette) {
            if (head.length == 0 || head.length % 3 != 0 || head.length > 3 * 256 || !palette.empty())
                return LeftToWholePicture();
            const std::span<const std::uint8_t> colours = TRY(source->Bytes(offset + 8, head.length));
            for (std::size_t at = 0; at + 3 <= colours.size(); at += 3)
                palette.push_back({colours[at + 2], colours[at + 1], colours[at], 0xFF});
        }
        offset += 12 + std::int64_t{head.length};
    }
    if (!layout || layout->palette == palette.empty())
        return LeftToWholePicture();
    const ChunkHead data = TRY(ReadChunkHead(*source, offset));
    auto rows = std::make_unique<PngRows>(std::move(source), *layout, std::move(palette));
    TRY(rows->Start(offset, data));
    return rows;
}

} // namespace pictures
