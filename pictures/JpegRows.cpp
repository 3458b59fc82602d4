// The commonest JPEG files (baseline or progressive, grey or YCbCr, without comments or colour
// profiles) by rows, with libjpeg's scanline interface decoding straight into the cells in its
// blue, green, red, x order; the file comes to libjpeg a piece at a time through a source of our
// own. libjpeg reports errors and warnings through callbacks; any of them (a damaged scan, a file
// cut short) ends the rows with a long jump, and the whole-picture reader, built on the same
// library, takes the file and its refusals over. libjpeg's defaults (the accurate integer IDCT,
// smooth upsampling) are what Qt's reader keeps at its default quality, and libjpeg converts
// colours with the same tables whichever byte order it is asked for, so the cells are the ones
// Qt's 24-bit rows become.
#include "pictures/RowReaders.h"

#include <QtEndian>

#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>

namespace pictures {
namespace {

static_assert(std::endian::native == std::endian::little,
              "libjpeg's blue, green, red, x order is QImage::Format_RGB32's only on little-endian machines");

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf escape;
};

[[noreturn]] void Escape(j_common_ptr decoder)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(decoder->err)->escape, 1);
}

// Level -1 is a warning (such as JWRN_JPEG_EOF for a file cut short, or JWRN_HIT_MARKER for a
// damaged scan); levels 0 and up are traces, which mean nothing here.
void OnMessage(j_common_ptr decoder, int level)
{
    if (level < 0)
        Escape(decoder);
}

void Silently(j_common_ptr)
{
}

// Whether Qt's reader would leave a picture with this Exif data (an APP1 segment) as stored when
// asked to turn it upright: the first directory records orientation 1, or no orientation and no
// directory after it. Data it would read otherwise (another directory, a damaged one) counts as a
// turn, which leaves the picture to Qt's reader itself.
bool ExifKeepsAsStored(std::span<const std::uint8_t> segment)
{
    if (segment.size() < 6 + 8 || std::memcmp(segment.data(), "Exif\0\0", 6) != 0)
        return false;
    const std::span<const std::uint8_t> tiff = segment.subspan(6);
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return false;
    const auto read16 = [&](std::size_t at) {
        return little ? qFromLittleEndian<quint16>(tiff.data() + at) : qFromBigEndian<quint16>(tiff.data() + at);
    };
    const auto read32 = [&](std::size_t at) {
        return little ? qFromLittleEndian<quint32>(tiff.data() + at) : qFromBigEndian<quint32>(tiff.data() + at);
    };
    if (read16(2) != 42)
        return false;
    const std::size_t directory = read32(4);
    if (directory < 8 || directory > tiff.size() - 2)
        return false;
    const std::size_t entries = read16(directory);
    if (tiff.size() - directory - 2 < entries * 12 + 4)
        return false;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::size_t at = directory + 2 + entry * 12;
        if (read16(at) == 0x0112) // the orientation: one short
            return read16(at + 2) == 3 && read32(at + 4) == 1 && read16(at + 8) == 1;
    }
    return read32(directory + 2 + entries * 12) == 0;
}

// Whether the markers kept of the header leave the picture to the rows: no comment and no colour
// profile (which Qt's reader keeps with the picture), and no Exif data that may turn it.
bool MarkersAllowRows(jpeg_saved_marker_ptr markers)
{
    bool firstApp1 = true;
    for (jpeg_saved_marker_ptr marker = markers; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            return false;
        const std::span<const std::uint8_t> data(marker->data, marker->data_length);
        const bool exif = data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0;
        if (exif && !(firstApp1 && ExifKeepsAsStored(data)))
            return false;
        firstApp1 = false;
    }
    return true;
}

// Every call into libjpeg sits in a member function under its own setjmp, with nothing on its
// stack that a long jump could skip the destruction of.
class JpegRows final : public RowReader {
public:
    JpegRows(std::unique_ptr<ByteSource> source, bool upright) : m_source(std::move(source)), m_upright(upright)
    {
        m_decoder.err = jpeg_std_error(&m_errors.library);
        m_errors.library.error_exit = Escape;
        m_errors.library.emit_message = OnMessage;
        m_errors.library.output_message = Silently;
        m_input.owner = this;
        m_input.manager.init_source = [](j_decompress_ptr) {};
        m_input.manager.fill_input_buffer = Fill;
        m_input.manager.skip_input_data = Skip;
        m_input.manager.resync_to_restart = jpeg_resync_to_restart;
        m_input.manager.term_source = [](j_decompress_ptr) {};
    }

    ~JpegRows() override
    {
        if (m_created)
            jpeg_destroy_decompress(&m_decoder);
    }

    // Reads the header, takes or declines the picture, and starts decompressing.
    bool Start()
    {
        if (setjmp(m_errors.escape) != 0)
            return false;
        jpeg_create_decompress(&m_decoder);
        m_created = true;
        m_decoder.src = &m_input.manager;
        // Comments become the picture's text and a colour profile its colour space in Qt's
        // reader; a byte of each is kept here, only to see that there is one.
        jpeg_save_markers(&m_decoder, JPEG_COM, 1);
        jpeg_save_markers(&m_decoder, JPEG_APP0 + 2, 1);
        // Exif data, whose orientation Qt's reader applies to a picture turned upright, whole.
        if (m_upright)
            jpeg_save_markers(&m_decoder, JPEG_APP0 + 1, 0xFFFF);
        if (jpeg_read_header(&m_decoder, TRUE) != JPEG_HEADER_OK || !MarkersAllowRows(m_decoder.marker_list))
            return false;
        if (m_decoder.jpeg_color_space != JCS_GRAYSCALE && m_decoder.jpeg_color_space != JCS_YCbCr)
            return false;
        m_decoder.out_color_space = JCS_EXT_BGRX;
        jpeg_calc_output_dimensions(&m_decoder);
        if (m_decoder.output_components != 4 || m_decoder.output_width > 0x7FFFFFFFu ||
            m_decoder.output_height > 0x7FFFFFFFu)
            return false;
        return jpeg_start_decompress(&m_decoder) == TRUE;
    }

    // The header as Qt's reader would give it: unit 1 of the resolution is dots per inch, 2 dots
    // per centimetre.
    void TakeHeader()
    {
        m_header = PlainHeader(static_cast<std::int32_t>(m_decoder.output_width),
                               static_cast<std::int32_t>(m_decoder.output_height));
        if (m_decoder.density_unit == 1) {
            m_header.dotsPerMeterX = int(100. * m_decoder.X_density / 2.54);
            m_header.dotsPerMeterY = int(100. * m_decoder.Y_density / 2.54);
        } else if (m_decoder.density_unit == 2) {
            m_header.dotsPerMeterX = int(100. * m_decoder.X_density);
            m_header.dotsPerMeterY = int(100. * m_decoder.Y_density);
        }
    }

    Expected<> Read(std::span<pixels::PixelQuad> cells) override
    {
        if (m_failure)
            return Fail(*m_failure);
        const std::size_t rows = TRY(RowsAsked(cells.size(), m_header.width, m_header.height - m_nextRow));
        if (!ReadScanlines(reinterpret_cast<std::uint8_t*>(cells.data()), rows))
            return Failed();
        m_nextRow += static_cast<std::int64_t>(rows);
        return {};
    }

    Expected<> Finish() override
    {
        if (m_failure)
            return Fail(*m_failure);
        if (!FinishDecompressing())
            return Failed();
        return m_source->Unchanged();
    }

    // The failure that ended the rows: the source's own, or the file left to the whole picture.
    tl::unexpected<Failure> Failed()
    {
        if (!m_failure)
            m_failure = m_sourceFailure ? *m_sourceFailure : LeftToWholePicture().value();
        return Fail(*m_failure);
    }

private:
    struct Input {
        jpeg_source_mgr manager;
        JpegRows* owner;
    };

    bool ReadScanlines(std::uint8_t* cells, std::size_t rows)
    {
        if (setjmp(m_errors.escape) != 0)
            return false;
        const std::size_t bytesPerLine = std::size_t{m_decoder.output_width} * 4;
        for (std::size_t row = 0; row < rows;) {
            JSAMPROW line = cells + row * bytesPerLine;
            const JDIMENSION read = jpeg_read_scanlines(&m_decoder, &line, 1);
            if (read == 0)
                return false;
            row += read;
        }
        return true;
    }

    // Reads on to the end of the image, where libjpeg warns of anything left over or missing.
    bool FinishDecompressing()
    {
        if (setjmp(m_errors.escape) != 0)
            return false;
        return m_decoder.output_scanline == m_decoder.output_height && jpeg_finish_decompress(&m_decoder) == TRUE;
    }

    // The next piece of the file; false at its end (a file cut short) or when it cannot be read.
    bool NextPiece()
    {
        auto piece = m_source->Bytes(m_position, ByteSource::PieceBytes);
        if (!piece) {
            m_sourceFailure = piece.error();
            return false;
        }
        if (piece->empty())
            return false;
        m_input.manager.next_input_byte = piece->data();
        m_input.manager.bytes_in_buffer = piece->size();
        m_position += static_cast<std::int64_t>(piece->size());
        return true;
    }

    static boolean Fill(j_decompress_ptr decoder)
    {
        if (!reinterpret_cast<Input*>(decoder->src)->owner->NextPiece())
            Escape(reinterpret_cast<j_common_ptr>(decoder));
        return TRUE;
    }

    static void Skip(j_decompress_ptr decoder, long count)
    {
        jpeg_source_mgr& manager = *decoder->src;
        if (count <= 0)
            return;
        if (static_cast<std::size_t>(count) <= manager.bytes_in_buffer) {
            manager.next_input_byte += count;
            manager.bytes_in_buffer -= static_cast<std::size_t>(count);
            return;
        }
        JpegRows& self = *reinterpret_cast<Input*>(decoder->src)->owner;
        self.m_position += count - static_cast<long>(manager.bytes_in_buffer);
        manager.bytes_in_buffer = 0;
    }

    std::unique_ptr<ByteSource> m_source;
    bool m_upright;
    jpeg_decompress_struct m_decoder{};
    ErrorManager m_errors{};
    Input m_input{};
    bool m_created = false;
    std::int64_t m_position = 0; // of the next piece in the file
    std::int64_t m_nextRow = 0;
    std::optional<Failure> m_sourceFailure;
    std::optional<Failure> m_failure;
};

} // namespace

namespace {

Expected<std::unique_ptr<RowReader>> OpenJpeg(std::unique_ptr<ByteSource> source, bool upright)
{
    auto rows = std::make_unique<JpegRows>(std::move(source), upright);
    if (!rows->Start())
        return rows->Failed();
    rows->TakeHeader();
    return rows;
}

} // namespace

Expected<std::unique_ptr<RowReader>> OpenJpegRows(std::unique_ptr<ByteSource> source)
{
    return OpenJpeg(std::move(source), false);
}

Expected<std::unique_ptr<RowReader>> OpenUprightJpegRows(std::unique_ptr<ByteSource> source)
{
    return OpenJpeg(std::move(source), true);
}

} // namespace pictures
