// The row writers: PNG through the encoder's pieces, as they complete; BMP, whose rows go from the
// bottom up, each band written at its place in the temporary file; PPM in order. The headers and
// rows are made by the same functions as the whole-picture encoders', so the bytes are theirs.
#include "pictures/RowStreams.h"

#include "pictures/BmpEncoder.h"
#include "pictures/JpegEncoder.h"
#include "pictures/PngEncoder.h"
#include "pictures/PnmEncoder.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

namespace pictures {
namespace {

// A band's converted bytes are written in parts of about this size, so that a tall band needs
// no buffer of its own size.
constexpr std::size_t PartBytes = std::size_t{1} << 22;

// What every writer shares: the file, and the count of rows given against the header's.
class FileRowWriter : public RowWriter {
public:
    FileRowWriter(const RowsHeader& header, std::unique_ptr<OutputFile> file)
        : m_width(static_cast<std::size_t>(header.width)), m_height(static_cast<std::size_t>(header.height)),
          m_file(std::move(file))
    {
    }

    Expected<> Write(std::span<const pixels::PixelQuad> cells) final
    {
        if (!m_file)
            return Fail(FailureKind::WriteFailed, QStringLiteral("the picture was already ended"));
        const std::size_t rows = cells.size() / m_width;
        if (cells.size() % m_width != 0 || rows > m_height - m_rowsWritten)
            return Fail(FailureKind::WriteFailed,
                        QStringLiteral("rows that do not fit the picture's %1x%2").arg(m_width).arg(m_height));
        try {
            TRY(WriteRows(cells.data(), rows));
        } catch (const std::bad_alloc&) {
            return Fail(FailureKind::OutOfMemory,
                        QStringLiteral("not enough memory to encode its %1x%2 pixels").arg(m_width).arg(m_height));
        }
        m_rowsWritten += rows;
        return {};
    }

    Expected<std::unique_ptr<OutputFile>> FinishLater() final
    {
        if (!m_file)
            return Fail(FailureKind::WriteFailed, QStringLiteral("the picture was already ended"));
        if (m_rowsWritten != m_height)
            return Fail(FailureKind::WriteFailed,
                        QStringLiteral("%1 rows of the picture's %2 were given").arg(m_rowsWritten).arg(m_height));
        TRY(EndRows());
        return std::move(m_file);
    }

    Expected<> Finish() final
    {
        const std::unique_ptr<OutputFile> file = TRY(FinishLater());
        return file->Finish();
    }

protected:
    // Writes `rows` more rows, which fit the picture; may throw std::bad_alloc.
    virtual Expected<> WriteRows(const pixels::PixelQuad* cells, std::size_t rows) = 0;
    virtual Expected<> EndRows() { return {}; }

    // Rows a part of PartBytes holds, `rowBytes` a row.
    static std::size_t PartRows(std::size_t rowBytes) { return std::max<std::size_t>(1, PartBytes / rowBytes); }

    const std::size_t m_width;
    const std::size_t m_height;
    std::size_t m_rowsWritten = 0;
    std::unique_ptr<OutputFile> m_file;
    std::vector<std::uint8_t> m_buffer;
};

// PNG and JPEG: an encoder that takes the rows in order and hands its bytes to the file.
template <class Encoder>
class EncoderRowWriter final : public FileRowWriter {
public:
    using FileRowWriter::FileRowWriter;

    // `create(sink)` makes the encoder, `sink` appending its bytes to the file.
    template <class Create>
    Expected<> Start(const Create& create)
    {
        OutputFile* file = m_file.get();
        m_encoder =
            TRY(create([file](const std::uint8_t* bytes, std::size_t count) { return file->Append(bytes, count); }));
        return {};
    }

private:
    Expected<> WriteRows(const pixels::PixelQuad* cells, std::size_t rows) override
    {
        return m_encoder->Write({cells, rows * m_width});
    }
    Expected<> EndRows() override { return m_encoder->Finish(); }

    std::unique_ptr<Encoder> m_encoder;
};

// The file's size is known from the header, so each band's rows, turned upside down, go straight
// to their place: a band of rows is one stretch of the file.
class BmpRowWriter final : public FileRowWriter {
public:
    using FileRowWriter::FileRowWriter;

    Expected<> Start(const RowsHeader& header)
    {
        std::array<std::uint8_t, BmpHeadersBytes> headers{};
        PutBmpHeaders(header.width, header.height, header.dotsPerMeterX, header.dotsPerMeterY, headers.data());
        return m_file->Append(headers.data(), headers.size());
    }

private:
    Expected<> WriteRows(const pixels::PixelQuad* cells, std::size_t rows) override
    {
        const std::size_t rowBytes = BmpRowBytes(m_width);
        const std::size_t partRows = PartRows(rowBytes);
        m_buffer.resize(std::min(rows, partRows) * rowBytes);
        for (std::size_t done = 0; done < rows;) {
            const std::size_t count = std::min(partRows, rows - done);
            PutBmpRows(cells + done * m_width, m_width, count, m_buffer.data());
            // The part's lowest row is the first in the file.
            const std::size_t lowest = m_rowsWritten + done + count - 1;
            const std::uint64_t offset = BmpHeadersBytes + std::uint64_t{m_height - 1 - lowest} * rowBytes;
            TRY(m_file->WriteAt(offset, m_buffer.data(), count * rowBytes));
            done += count;
        }
        return {};
    }
};

class PpmRowWriter final : public FileRowWriter {
public:
    using FileRowWriter::FileRowWriter;

    Expected<> Start(const RowsHeader& header)
    {
        const QByteArray text = PpmHeader(header.width, header.height);
        return m_file->Append(text.constData(), static_cast<std::size_t>(text.size()));
    }

private:
    Expected<> WriteRows(const pixels::PixelQuad* cells, std::size_t rows) override
    {
        const std::size_t rowBytes = 3 * m_width;
        const std::size_t partRows = PartRows(rowBytes);
        m_buffer.resize(std::min(rows, partRows) * rowBytes);
        for (std::size_t done = 0; done < rows;) {
            const std::size_t count = std::min(partRows, rows - done);
            PutPpmRows(cells + done * m_width, m_width, count, m_buffer.data());
            TRY(m_file->Append(m_buffer.data(), count * rowBytes));
            done += count;
        }
        return {};
    }
};

// A stream cannot take back what it was given, and a band-by-band run may still turn out to need
// the whole-picture path (a file whose data proves unusual only on the way), which then writes the
// picture again; so what goes to a stream is held, encoded, until the picture is whole.
class HeldStream final : public OutputFile {
public:
    explicit HeldStream(std::unique_ptr<OutputFile> stream) : m_stream(std::move(stream)) { }

    Expected<> Append(const void* bytes, std::size_t count) override
    {
        try {
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            m_held.insert(m_held.end(), first, first + count);
        } catch (const std::bad_alloc&) {
            return Fail(FailureKind::OutOfMemory, QStringLiteral("not enough memory to hold what it writes"));
        }
        return {};
    }
    bool InOrderOnly() const override { return true; }
    Expected<> WriteAt(std::uint64_t, const void*, std::size_t) override
    {
        return Fail(FailureKind::WriteFailed, QStringLiteral("a stream is written in order"));
    }
    Expected<> Finish() override
    {
        TRY(m_stream->Append(m_held.data(), m_held.size()));
        return m_stream->Finish();
    }

private:
    std::unique_ptr<OutputFile> m_stream;
    std::vector<std::uint8_t> m_held;
};

Expected<std::unique_ptr<OutputFile>> OpenRowOutput(const QString& destination)
{
    std::unique_ptr<OutputFile> output = TRY(OpenOutput(destination));
    if (!output->InOrderOnly())
        return output;
    return std::make_unique<HeldStream>(std::move(output));
}

tl::unexpected<Failure> LeftWhole()
{
    return Fail(FailureKind::WholePicture, QStringLiteral("written whole"));
}

} // namespace

Expected<std::unique_ptr<RowWriter>> CreateRows(const QString& destination, const RowsHeader& header,
                                                const WriteOptions& options)
{
    // Whether a profile is written depends on whether Qt's colour management reads it, which only
    // the whole-picture path asks.
    if (header.width <= 0 || header.height <= 0 || !header.iccProfile.isEmpty())
        return LeftWhole();
    const QByteArray& format = options.format;
    if (format == "png") {
        auto writer = std::make_unique<EncoderRowWriter<PngRowEncoder>>(header, TRY(OpenRowOutput(destination)));
        TRY(writer->Start([&](PngRowEncoder::Sink sink) {
            return PngRowEncoder::Create({header.width, header.height, header.alpha, {}}, options.compression,
                                         options.executor, options.threads, std::move(sink));
        }));
        return writer;
    }
    if (format == "bmp") {
        // Rows written at their places need a file, not a stream; and a picture too large for
        // the format's sizes is refused as the whole-picture writer refuses it.
        if (IsStreamOutput(destination) || !BmpFileBytes(header.width, header.height))
            return LeftWhole();
        std::unique_ptr<OutputFile> file = TRY(OpenOutput(destination));
        if (file->InOrderOnly())
            return LeftWhole();
        auto writer = std::make_unique<BmpRowWriter>(header, std::move(file));
        TRY(writer->Start(header));
        return writer;
    }
    // JPEG holds at most 65535 pixels a side; a larger picture is refused by the whole-picture
    // writer in its own words.
    constexpr std::int32_t largestJpeg = 65535;
    if ((format == "jpg" || format == "jpeg") && header.width <= largestJpeg && header.height <= largestJpeg) {
        auto writer = std::make_unique<EncoderRowWriter<JpegRowEncoder>>(header, TRY(OpenRowOutput(destination)));
        TRY(writer->Start([&](JpegRowEncoder::Sink sink) {
            return JpegRowEncoder::Create(header.width, header.height, header.dotsPerMeterX, header.dotsPerMeterY,
                                          std::move(sink));
        }));
        return writer;
    }
    if (format == "ppm") {
        auto writer = std::make_unique<PpmRowWriter>(header, TRY(OpenRowOutput(destination)));
        TRY(writer->Start(header));
        return writer;
    }
    return LeftWhole();
}

} // namespace pictures
