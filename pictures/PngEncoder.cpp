// The PNG container written by hand around libdeflate, since no packaged PNG library can hand its
// deflate to a faster one: signature, IHDR, the filtered rows in one zlib stream split into IDAT
// chunks, IEND, each chunk with its CRC; and the picture's colour profile, when it has one, in
// iCCP. The zlib stream is made of pieces deflated on their own, each but the last ended by a
// full flush, as parallel gzip tools do, so that every core can take a piece.
#include "pictures/PngEncoder.h"
#include "pictures/PngFilters.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QColorSpace>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pictures {
namespace {

enum class RowFilter { None, Adaptive };

struct Level {
    RowFilter filter;
    int deflateLevel;     // libdeflate's scale, 0 to 12, for pieces of busy rows
    int flatDeflateLevel; // and for pieces of flat rows
};

// Every level but 0 gives each row whichever of the five filters leaves the smallest bytes, as
// libpng does: measured on photo-like and on flat pictures, Sub alone left flat pictures half
// as large again as libpng's defaults and photos 4 % larger, and with the rows filtered on every
// core the choice costs little time. At level 1, libdeflate's level 2 makes flat pictures 7 %
// smaller than its level 1 but photos no smaller, at a third more time; flat rows deflate fast
// at any level, so only pieces of flat rows get level 2. The levels above reach libdeflate's
// strongest, so that level 9 writes files no larger than libpng's strongest.
constexpr std::array<Level, SmallestCompression + 1> Levels{{
    {RowFilter::None, 0, 0},
    {RowFilter::Adaptive, 1, 2},
    {RowFilter::Adaptive, 3, 3},
    {RowFilter::Adaptive, 4, 4},
    {RowFilter::Adaptive, 5, 5},
    {RowFilter::Adaptive, 6, 6},
    {RowFilter::Adaptive, 7, 7},
    {RowFilter::Adaptive, 9, 9},
    {RowFilter::Adaptive, 10, 10},
    {RowFilter::Adaptive, 12, 12},
}};

// A piece is flat when its filtered bytes, read as signed, are less than this far from 0 on
// average: flat drawings and screenshots leave almost only zeros, photos several units a byte.
constexpr std::uint64_t FlatResidue = 1;

// At least this many filtered bytes are deflated as one piece, and a picture is cut into no
// more than MostChunks pieces. Measured on photo-like and flat pictures, pieces of 1 MiB cost
// photos nothing and flat pictures 0.3 to 1 % against one piece (a quarter of that size costs
// them 1.5 to 3 %), and a 1920x1080 picture still gives six pieces to share among the cores; at
// 4096x4096, 16 pieces of about 3 MiB instead of 48 of 1 MiB take back two thirds of that loss.
// Past 16 pieces of 16 MiB (a picture of some 8000x8000 pixels and more), pieces stay at 16 MiB:
// rows arrive a band at a time and wait in their piece, so the piece bounds the memory a picture
// of any size is written in.
constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
constexpr std::size_t MostChunks = 16;
constexpr std::size_t LargestChunkBytes = std::size_t{16} << 20;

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
// row) with `type` into `out`, which takes the type byte first. The first pixel has no left
// neighbours; past it each filter is one loop without branches, which the compiler vectorises.
template <FilterType type>
void FilterRowAs(const uchar* row, const uchar* previous, std::size_t bytes, std::size_t step, uchar* out)
{
    *out++ = type;
    const std::size_t first = std::min(step, bytes);
    for (std::size_t i = 0; i < first; ++i) {
        if constexpr (type == FilterNone || type == FilterSub)
            out[i] = row[i];
        else if constexpr (type == FilterAverage)
            out[i] = static_cast<uchar>(row[i] - previous[i] / 2);
        else // Up, and Paeth, whose nearest byte is the one above when left and above-left are 0
            out[i] = static_cast<uchar>(row[i] - previous[i]);
    }
    for (std::size_t i = first; i < bytes; ++i) {
        const int left = row[i - step];
        const int up = previous[i];
        const int upLeft = previous[i - step];
        int predicted = 0;
        if constexpr (type == FilterSub) {
            predicted = left;
        } else if constexpr (type == FilterUp) {
            predicted = up;
        } else if constexpr (type == FilterAverage) {
            predicted = (left + up) >> 1;
        } else if constexpr (type == FilterPaeth) {
            // Paeth's distances with the estimate left + up - upLeft worked out.
            const int toLeft = std::abs(up - upLeft);
            const int toUp = std::abs(left - upLeft);
            const int toUpLeft = std::abs(left + up - 2 * upLeft);
            predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
        }
        out[i] = static_cast<uchar>(row[i] - predicted);
    }
}

// libpng's choice: the filter whose bytes, read as signed, add up to the least. Summed in 32 bits
// a stretch at a time, which vectorises best, and no stretch can overflow them.
std::uint64_t Cost(const uchar* filtered, std::size_t bytes)
{
    constexpr std::size_t Stretch = std::size_t{1} << 24;
    std::uint64_t total = 0;
    for (std::size_t begin = 0; begin < bytes; begin += Stretch) {
        const std::size_t end = std::min(bytes, begin + Stretch);
        std::uint32_t sum = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto value = static_cast<std::int8_t>(filtered[i]);
            sum += static_cast<std::uint32_t>(value < 0 ? -value : value);
        }
        total += sum;
    }
    return total;
}

// Each row takes whichever of the five filters leaves the smallest bytes; `scratch` holds four
// more rows of bytes + 1. Returns the chosen filter's cost.
std::uint64_t AdaptiveRow(const uchar* row, const uchar* previous, std::size_t bytes, std::size_t step, uchar* out,
                          uchar* scratch)
{
    const std::size_t stride = bytes + 1;
    FilterRowAs<FilterNone>(row, previous, bytes, step, out);
    FilterRowAs<FilterSub>(row, previous, bytes, step, scratch);
    FilterRowAs<FilterUp>(row, previous, bytes, step, scratch + stride);
    FilterRowAs<FilterAverage>(row, previous, bytes, step, scratch + 2 * stride);
    FilterRowAs<FilterPaeth>(row, previous, bytes, step, scratch + 3 * stride);
    std::uint64_t best = Cost(out + 1, bytes);
    const uchar* chosen = out;
    for (std::size_t candidate = 0; candidate < 4; ++candidate) {
        const std::uint64_t cost = Cost(scratch + candidate * stride + 1, bytes);
        if (cost < best) {
            best = cost;
            chosen = scratch + candidate * stride;
        }
    }
    if (chosen != out)
        std::memcpy(out, chosen, stride);
    return best;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A chunk: its length, type, data and the CRC of type and data, given to `sink` in three parts.
Expected<> PutChunk(const PngRowEncoder::Sink& sink, const char* type, const uchar* data, std::size_t bytes)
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
    TRY(sink(head.data(), head.size()));
    if (bytes > 0)
        TRY(sink(data, bytes));
    return sink(tail.data(), tail.size());
}

// The iCCP chunk's data for `profile`: a profile name, its end, compression method 0 and the
// ICC profile deflated into a zlib stream. Empty without a profile or the memory for one.
QByteArray ProfileChunk(const QByteArray& profile)
{
    if (profile.isEmpty())
        return {};
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> owned(libdeflate_alloc_compressor(9));
    libdeflate_compressor* compressor = owned.get();
    if (!compressor)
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

// The empty stored block that a full flush writes: a block header of three zero bits, zeros up to
// the next byte, then a length of 0 and its complement.
constexpr std::array<uchar, 4> SyncMark{0x00, 0x00, 0xFF, 0xFF};

// libdeflate ends every stream with a final block. Turns `stream` into one that a further stream
// can follow: walks its blocks with zlib's inflate, which stops at each block boundary and tells
// whether the next block is the final one, clears that block's final bit, and appends an empty
// stored block, so that the chunk ends on a byte with nothing owed to what comes after. Returns
// false when the stream cannot be read back, which would be a fault of the compressor.
bool EndWithSyncMark(std::vector<uchar>& stream)
{
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK)
        return false;
    const std::size_t compressed = stream.size();
    std::array<uchar, 1 << 16> discard;
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(compressed);
    // The first block's header starts at the first bit.
    bool finalBlock = (stream[0] & 1) != 0;
    if (finalBlock)
        stream[0] &= static_cast<uchar>(~1u);
    int unusedBits = -1;
    for (;;) {
        inflater.next_out = discard.data();
        inflater.avail_out = discard.size();
        const int status = inflate(&inflater, Z_BLOCK);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        // Bit 128 of data_type: stopped at a block boundary; the low three bits count the bits
        // of the last byte taken that are not yet used. (Bits cleared here in a byte inflate has
        // already taken do not reach it, so it may still see the final block as final.)
        if ((inflater.data_type & 128) != 0) {
            const int bits = inflater.data_type & 7;
            if (finalBlock) {
                unusedBits = bits;
                break;
            }
            const std::size_t taken = compressed - inflater.avail_in;
            // The next block's header starts at the first unused bit: in the last byte taken
            // when it has unused bits, otherwise at the first bit of the next byte.
            if (bits != 0) {
                const auto bit = static_cast<uchar>(0x100u >> bits);
                finalBlock = (stream[taken - 1] & bit) != 0;
                stream[taken - 1] &= static_cast<uchar>(~bit);
            } else if (taken < compressed) {
                finalBlock = (stream[taken] & 1) != 0;
                stream[taken] &= static_cast<uchar>(~1u);
            }
        }
        if (status == Z_STREAM_END)
            break;
    }
    inflateEnd(&inflater);
    if (unusedBits < 0)
        return false;
    // The stored block's three header bits fit in the final byte's unused bits, all zero, when
    // there are three or more of them; otherwise they need one more byte.
    if (unusedBits < 3)
        stream.push_back(0);
    stream.insert(stream.end(), SyncMark.begin(), SyncMark.end());
    return true;
}

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// A piece of rows complete and waiting to be deflated: its cells, in the band that brought them
// while Write runs, otherwise in `owned`, the row above it first.
struct ReadyPiece {
    std::size_t index = 0;
    std::size_t rows = 0;
    const pixels::PixelQuad* cells = nullptr;
    const pixels::PixelQuad* previous = nullptr; // nothing above the first row
    std::vector<pixels::PixelQuad> owned;
};

// A piece deflated: its bytes, ready to follow the piece before it in the stream.
struct DeflatedPiece {
    std::vector<uchar> bytes;
    std::uint32_t adler = 1;
    std::size_t filteredBytes = 0;
    bool done = false;
};

// What one thread needs to filter and deflate a piece, kept from piece to piece.
struct PieceWorker {
    Compressor compressor;
    Compressor flatCompressor;
    std::vector<uchar> filtered;
    std::vector<uchar> rows;
    std::vector<uchar> out;
};

} // namespace

struct PngRowEncoder::State {
    Level level{};
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channels = 3;
    std::size_t rowBytes = 0;
    std::size_t stride = 0;
    std::size_t pieceRows = 0;
    std::size_t pieceCount = 0;
    engine::Executor* executor = nullptr;
    unsigned threads = 1;
    Sink sink;

    std::size_t rowsWritten = 0;
    std::vector<pixels::PixelQuad> lastRow;
    std::vector<pixels::PixelQuad> gathering; // the row above, then the rows of an unfinished piece
    std::vector<ReadyPiece> ready;
    std::vector<PieceWorker> workers;
    std::vector<DeflatedPiece> deflated;
    std::vector<uchar> idat;
    std::uint32_t adler = 1;

    Failure NoMemory() const
    {
        return {FailureKind::OutOfMemory,
                QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(width).arg(height)};
    }

    // How many pieces are gathered before they are deflated together.
    std::size_t PiecesAtOnce() const { return executor != nullptr ? std::max(threads, 1u) : 1; }

    // Filters the piece's rows and deflates them into `result`; false when the memory or the
    // compressor fails.
    bool DeflatePiece(const ReadyPiece& piece, PieceWorker& worker, DeflatedPiece& result) const
    {
        if (!worker.compressor) {
            worker.compressor.reset(libdeflate_alloc_compressor(level.deflateLevel));
            if (level.flatDeflateLevel != level.deflateLevel)
                worker.flatCompressor.reset(libdeflate_alloc_compressor(level.flatDeflateLevel));
            if (!worker.compressor || (level.flatDeflateLevel != level.deflateLevel && !worker.flatCompressor))
                return false;
            const std::size_t maxFiltered = std::min(pieceRows, height) * stride;
            worker.filtered.resize(maxFiltered);
            worker.rows.resize(2 * rowBytes + 4 * stride);
            worker.out.resize(std::max(libdeflate_deflate_compress_bound(worker.compressor.get(), maxFiltered),
                                       worker.flatCompressor
                                           ? libdeflate_deflate_compress_bound(worker.flatCompressor.get(), maxFiltered)
                                           : 0));
        }
        uchar* row = worker.rows.data();
        uchar* previous = row + rowBytes;
        uchar* scratch = previous + rowBytes;
        const int cellsWide = static_cast<int>(width);
        if (piece.previous == nullptr)
            std::memset(previous, 0, rowBytes);
        else
            ToPngOrder(reinterpret_cast<const uchar*>(piece.previous), cellsWide, static_cast<int>(channels), previous);
        // Without a choice of filter, the piece counts as busy.
        std::uint64_t residue = level.filter == RowFilter::Adaptive ? 0 : ~std::uint64_t{0};
        for (std::size_t y = 0; y < piece.rows; ++y) {
            ToPngOrder(reinterpret_cast<const uchar*>(piece.cells + y * width), cellsWide, static_cast<int>(channels),
                       row);
            uchar* filteredRow = worker.filtered.data() + y * stride;
            switch (level.filter) {
            case RowFilter::None:
                FilterRowAs<FilterNone>(row, previous, rowBytes, channels, filteredRow);
                break;
            case RowFilter::Adaptive:
                residue += AdaptiveRow(row, previous, rowBytes, channels, filteredRow, scratch);
                break;
            }
            std::swap(row, previous);
        }
        result.filteredBytes = piece.rows * stride;
        result.adler = libdeflate_adler32(1, worker.filtered.data(), result.filteredBytes);
        const bool flat = worker.flatCompressor && residue < FlatResidue * piece.rows * rowBytes;
        const std::size_t deflatedBytes = libdeflate_deflate_compress(
            flat ? worker.flatCompressor.get() : worker.compressor.get(), worker.filtered.data(), result.filteredBytes,
            worker.out.data(), worker.out.size());
        if (deflatedBytes == 0)
            return false;
        result.bytes.assign(worker.out.data(), worker.out.data() + deflatedBytes);
        if (piece.index + 1 < pieceCount && !EndWithSyncMark(result.bytes))
            return false;
        result.done = true;
        return true;
    }
};

PngRowEncoder::PngRowEncoder(std::unique_ptr<State> state) : m_state(std::move(state))
{
}

PngRowEncoder::~PngRowEncoder() = default;

Expected<std::unique_ptr<PngRowEncoder>> PngRowEncoder::Create(const Picture& picture, int compression,
                                                               engine::Executor* executor, unsigned threads, Sink sink)
{
    auto state = std::make_unique<State>();
    State& s = *state;
    s.level = Levels[static_cast<std::size_t>(std::clamp(compression, FastestCompression, SmallestCompression))];
    s.width = static_cast<std::size_t>(std::max(picture.width, 0));
    s.height = static_cast<std::size_t>(std::max(picture.height, 0));
    s.channels = picture.alpha ? 4 : 3;
    s.rowBytes = s.width * s.channels;
    s.stride = s.rowBytes + 1;
    // How the rows are cut depends on the picture and the level only, so the file is the same
    // whatever the number of threads and however the rows arrive.
    const std::size_t pieceBytes = std::clamp(s.height * s.stride / MostChunks, ChunkBytes, LargestChunkBytes);
    s.pieceRows = std::max<std::size_t>(1, pieceBytes / s.stride);
    s.pieceCount = (s.height + s.pieceRows - 1) / s.pieceRows;
    s.executor = executor;
    s.threads = std::max(threads, 1u);
    s.sink = std::move(sink);
    try {
        s.workers.resize(std::min(s.PiecesAtOnce(), std::max<std::size_t>(s.pieceCount, 1)));
        s.idat.reserve(IdatBytes);
    } catch (const std::bad_alloc&) {
        return Fail(s.NoMemory());
    }

    TRY(s.sink(reinterpret_cast<const uchar*>("\x89PNG\r\n\x1a\n"), 8));
    std::array<uchar, 13> header{};
    qToBigEndian(static_cast<quint32>(s.width), header.data());
    qToBigEndian(static_cast<quint32>(s.height), header.data() + 4);
    header[8] = 8;                       // bits per channel
    header[9] = s.channels == 4 ? 6 : 2; // colour type: RGBA or RGB
    // Compression method, filter method and interlacing stay 0: deflate, the five filters, none.
    TRY(PutChunk(s.sink, "IHDR", header.data(), header.size()));
    const QByteArray profile = ProfileChunk(picture.iccProfile);
    if (!profile.isEmpty())
        TRY(PutChunk(s.sink, "iCCP", reinterpret_cast<const uchar*>(profile.constData()),
                     static_cast<std::size_t>(profile.size())));
    // The zlib stream's header: deflate with a 32 KiB window, no preset dictionary, the check
    // bits making it a multiple of 31.
    static constexpr std::array<uchar, 2> streamHead{0x78, 0x5E};
    s.idat.insert(s.idat.end(), streamHead.begin(), streamHead.end());
    return std::unique_ptr<PngRowEncoder>(new PngRowEncoder(std::move(state)));
}

Expected<> PngRowEncoder::Write(std::span<const pixels::PixelQuad> cells)
{
    State& s = *m_state;
    if (s.width == 0 || cells.empty())
        return {};
    const std::size_t rows = cells.size() / s.width;
    if (rows > s.height - s.rowsWritten)
        return Fail(FailureKind::WriteFailed, QStringLiteral("more rows than the picture's %1").arg(s.height));
    const pixels::PixelQuad* band = cells.data();
    // The row above band row `y`: in the band, or the last one of the band before.
    const auto above = [&](std::size_t y) { return y > 0 ? band + (y - 1) * s.width : s.lastRow.data(); };
    try {
        for (std::size_t y = 0; y < rows;) {
            const std::size_t index = s.rowsWritten / s.pieceRows;
            const std::size_t first = index * s.pieceRows;
            const std::size_t count = std::min(s.pieceRows, s.height - first);
            const std::size_t done = s.rowsWritten - first;
            if (done == 0 && rows - y >= count) {
                // The whole piece is in this band: deflated from the band itself when its turn
                // comes within this Write.
                s.ready.push_back({index, count, band + y * s.width, first == 0 ? nullptr : above(y), {}});
                y += count;
                s.rowsWritten += count;
                continue;
            }
            if (done == 0) {
                s.gathering.resize((count + 1) * s.width);
                if (first > 0)
                    std::copy_n(above(y), s.width, s.gathering.data());
            }
            const std::size_t taken = std::min(count - done, rows - y);
            std::copy_n(band + y * s.width, taken * s.width, s.gathering.data() + (1 + done) * s.width);
            y += taken;
            s.rowsWritten += taken;
            if (done + taken == count) {
                ReadyPiece piece{index, count, nullptr, nullptr, std::move(s.gathering)};
                piece.cells = piece.owned.data() + s.width;
                piece.previous = first == 0 ? nullptr : piece.owned.data();
                s.ready.push_back(std::move(piece));
                s.gathering = {};
            }
        }
        s.lastRow.assign(band + (rows - 1) * s.width, band + rows * s.width);
        if (s.ready.size() >= s.PiecesAtOnce() || s.rowsWritten == s.height)
            return DeflateReady();
        // The pieces wait for more to deflate together, and the band goes when Write returns.
        for (ReadyPiece& piece : s.ready) {
            if (!piece.owned.empty())
                continue;
            piece.owned.resize((piece.rows + 1) * s.width);
            if (piece.previous != nullptr)
                std::copy_n(piece.previous, s.width, piece.owned.data());
            std::copy_n(piece.cells, piece.rows * s.width, piece.owned.data() + s.width);
            piece.cells = piece.owned.data() + s.width;
            piece.previous = piece.previous == nullptr ? nullptr : piece.owned.data();
        }
        return {};
    } catch (const std::bad_alloc&) {
        return Fail(s.NoMemory());
    }
}

// Deflates every ready piece, on up to `threads` threads taking the pieces in turn, and puts
// them into the stream in order.
Expected<> PngRowEncoder::DeflateReady()
{
    State& s = *m_state;
    if (s.ready.empty())
        return {};
    try {
        s.deflated.resize(s.ready.size());
    } catch (const std::bad_alloc&) {
        return Fail(s.NoMemory());
    }
    std::atomic<std::size_t> next = 0;
    const auto work = [&](std::size_t worker) {
        try {
            for (std::size_t piece = next++; piece < s.ready.size(); piece = next++) {
                if (!s.DeflatePiece(s.ready[piece], s.workers[worker], s.deflated[piece]))
                    return;
            }
        } catch (const std::bad_alloc&) {
            // The pieces this thread did not finish stay undone, and the picture is not written.
        }
    };
    const std::size_t workers = std::min(s.workers.size(), s.ready.size());
    if (s.executor != nullptr && workers > 1)
        s.executor->Run(workers, work);
    else
        work(0);
    s.ready.clear();
    for (DeflatedPiece& piece : s.deflated) {
        if (!piece.done)
            return Fail(s.NoMemory());
        s.adler = static_cast<std::uint32_t>(
            adler32_combine(s.adler, piece.adler, static_cast<z_off_t>(piece.filteredBytes)));
        TRY(PutStream(piece.bytes.data(), piece.bytes.size()));
        piece = {};
    }
    s.deflated.clear();
    return {};
}

// Adds to the zlib stream, which goes out in IDAT chunks of IdatBytes and a last shorter one.
Expected<> PngRowEncoder::PutStream(const std::uint8_t* bytes, std::size_t count)
{
    State& s = *m_state;
    while (count > 0) {
        const std::size_t taken = std::min(count, IdatBytes - s.idat.size());
        s.idat.insert(s.idat.end(), bytes, bytes + taken);
        bytes += taken;
        count -= taken;
        if (s.idat.size() == IdatBytes) {
            TRY(PutChunk(s.sink, "IDAT", s.idat.data(), s.idat.size()));
            s.idat.clear();
        }
    }
    return {};
}

Expected<> PngRowEncoder::Finish()
{
    State& s = *m_state;
    if (s.rowsWritten != s.height)
        return Fail(FailureKind::WriteFailed,
                    QStringLiteral("%1 rows of the picture's %2 were given").arg(s.rowsWritten).arg(s.height));
    TRY(DeflateReady());
    std::array<uchar, 4> check{};
    qToBigEndian(s.adler, check.data());
    TRY(PutStream(check.data(), check.size()));
    if (!s.idat.empty())
        TRY(PutChunk(s.sink, "IDAT", s.idat.data(), s.idat.size()));
    s.idat.clear();
    return PutChunk(s.sink, "IEND", nullptr, 0);
}

} // namespace pictures
