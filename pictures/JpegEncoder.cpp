// Every call into libjpeg sits in a member function under its own setjmp, with nothing on its
// stack that a long jump could skip the destruction of; a failure of the sink jumps out the same
// way, from inside libjpeg's call for room.
#include "pictures/JpegEncoder.h"

#include <QtGlobal>

#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <utility>

#include <jpeglib.h>

namespace pictures {
namespace {

static_assert(std::endian::native == std::endian::little,
              "libjpeg's blue, green, red, x order is a cell's only on little-endian machines");

// Qt's writer's quality when none is asked for.
constexpr int DefaultQuality = 75;

// Output buffer size, 64 KiB: libjpeg fills it, Flush hands it to the sink whole, and Finish hands
// over whatever part was filled after the last flush.
constexpr std::size_t BufferBytes = std::size_t{1} << 16;

struct Resolution {
    std::uint8_t unit; // 1 dots per inch, 2 dots per centimetre
    std::uint16_t x;
    std::uint16_t y;
};

// The JFIF resolution Qt's writer gives a picture of these dots per metre: in whole dots per inch
// or per centimetre, whichever of the two rounds the pair less.
Resolution JfifResolution(std::int32_t dotsPerMeterX, std::int32_t dotsPerMeterY)
{
    // For example, 2835 dots per metre is 72.009 dots per inch (error 0.018 for the pair) or 28.35
    // per centimetre (error 0.7 × 2.54 = 1.778), so the inch wins with 72 × 72.
    const double inchX = dotsPerMeterX * 2.54 / 100.0;
    const double inchY = dotsPerMeterY * 2.54 / 100.0;
    const double centimetreX = dotsPerMeterX / 100.0;
    const double centimetreY = dotsPerMeterY / 100.0;
    const double inchError = std::abs(inchX - qRound(inchX)) + std::abs(inchY - qRound(inchY));
    // Multiplying by 2.54 turns a miss in dots per centimetre into dots per inch, so the two
    // errors are compared in the same unit.
    const double centimetreError =
        (std::abs(centimetreX - qRound(centimetreX)) + std::abs(centimetreY - qRound(centimetreY))) * 2.54;
    // The test is strict, so a tie goes to centimetres: 5000 dots per metre is exactly 127 per
    // inch and 50 per centimetre, and gives unit 2 with 50 × 50.
    if (inchError < centimetreError)
        return {1, static_cast<std::uint16_t>(qRound(inchX)), static_cast<std::uint16_t>(qRound(inchY))};
    // Adding 50 before the integer division rounds to the nearest whole dot per centimetre, halves
    // upward, for non-negative input.
    return {2, static_cast<std::uint16_t>((dotsPerMeterX + 50) / 100),
            static_cast<std::uint16_t>((dotsPerMeterY + 50) / 100)};
}

// Create builds the encoder and runs Start; the caller then hands over bands of rows with Write
// and ends with one Finish.
class LibjpegRowEncoder final : public JpegRowEncoder {
public:
    explicit LibjpegRowEncoder(Sink sink) : m_sink(std::move(sink))
    {
        // A libjpeg error long-jumps back to the setjmp of whichever member function is calling
        // into libjpeg, and its messages are not printed.
        m_encoder.err = jpeg_std_error(&m_errors.library);
        m_errors.library.error_exit = Escape;
        m_errors.library.output_message = [](j_common_ptr) {};
        // Static callbacks get only libjpeg's pointer to the manager; the owner beside it leads
        // them back to this object.
        m_output.owner = this;
        m_output.manager.init_destination = Empty;
        m_output.manager.empty_output_buffer = Flush;
        m_output.manager.term_destination = [](j_compress_ptr) {};
    }

    ~LibjpegRowEncoder() override
    {
        // jpeg_create_compress may never have run if Start failed before reaching it, so
        // destroying is guarded.
        if (m_created)
            jpeg_destroy_compress(&m_encoder);
    }

    // libjpeg keeps pointers into this object (its managers and buffer), so it must stay at one
    // address; Create keeps it behind a unique_ptr.
    LibjpegRowEncoder(const LibjpegRowEncoder&) = delete;
    LibjpegRowEncoder& operator=(const LibjpegRowEncoder&) = delete;

    // The order is required: create first, then set the colour space before jpeg_set_defaults,
    // which reads it; then set quality and density after the defaults, which would overwrite them.
    Expected<> Start(std::int32_t width, std::int32_t height, Resolution resolution)
    {
        if (setjmp(m_errors.escape) != 0)
            return Failed();
        jpeg_create_compress(&m_encoder);
        m_created = true;
        m_encoder.dest = &m_output.manager;
        m_encoder.image_width = static_cast<JDIMENSION>(width);
        m_encoder.image_height = static_cast<JDIMENSION>(height);
        m_encoder.input_components = 4;
        m_encoder.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&m_encoder);
        // TRUE keeps the quantisation tables within baseline's range.
        jpeg_set_quality(&m_encoder, DefaultQuality, TRUE);
        m_encoder.density_unit = resolution.unit;
        m_encoder.X_density = resolution.x;
        m_encoder.Y_density = resolution.y;
        // Starting calls init_destination (Empty), which gives libjpeg the empty buffer; TRUE
        // writes all tables.
        jpeg_start_compress(&m_encoder, TRUE);
        return {};
    }

    Expected<> Write(std::span<const pixels::PixelQuad> cells) override
    {
        if (setjmp(m_errors.escape) != 0)
            return Failed();
        const std::size_t width = m_encoder.image_width;
        // Row r begins at cell r × width; with width 100 and 300 cells, rows start at 0, 100 and
        // 200.
        for (std::size_t row = 0; row * width < cells.size(); ++row) {
            // libjpeg takes rows as writable pointers but only reads them.
            auto* line = reinterpret_cast<JSAMPROW>(const_cast<pixels::PixelQuad*>(cells.data() + row * width));
            jpeg_write_scanlines(&m_encoder, &line, 1);
        }
        return {};
    }

    Expected<> Finish() override
    {
        if (setjmp(m_errors.escape) != 0)
            return Failed();
        jpeg_finish_compress(&m_encoder);
        // jpeg_finish_compress does not flush through term_destination, so the filled part of the
        // buffer (its size less free_in_buffer) goes to the sink here.
        if (!Give(BufferBytes - m_encoder.dest->free_in_buffer))
            return Failed();
        return {};
    }

private:
    // library must come first: libjpeg's err pointer is cast back to the whole ErrorManager.
    struct ErrorManager {
        jpeg_error_mgr library;
        std::jmp_buf escape;
    };
    // manager must come first, for the same cast from libjpeg's dest pointer.
    struct Destination {
        jpeg_destination_mgr manager;
        LibjpegRowEncoder* owner;
    };

    [[noreturn]] static void Escape(j_common_ptr encoder)
    {
        std::longjmp(reinterpret_cast<ErrorManager*>(encoder->err)->escape, 1);
    }

    static LibjpegRowEncoder& Owner(j_compress_ptr encoder)
    {
        return *reinterpret_cast<Destination*>(encoder->dest)->owner;
    }

    static void Empty(j_compress_ptr encoder)
    {
        LibjpegRowEncoder& self = Owner(encoder);
        encoder->dest->next_output_byte = self.m_buffer.data();
        encoder->dest->free_in_buffer = self.m_buffer.size();
    }

    // libjpeg calls this when the buffer is full, and it is handed over whole; if the sink fails,
    // the long jump leaves libjpeg with the sink's failure kept.
    static boolean Flush(j_compress_ptr encoder)
    {
        LibjpegRowEncoder& self = Owner(encoder);
        if (!self.Give(self.m_buffer.size()))
            std::longjmp(self.m_errors.escape, 1);
        Empty(encoder);
        return TRUE;
    }

    // Hands the buffer's first `count` bytes to the sink; a failure is kept for Failed().
    bool Give(std::size_t count)
    {
        if (count == 0)
            return true;
        if (auto given = m_sink(m_buffer.data(), count); !given) {
            m_sinkFailure = std::move(given).error();
            return false;
        }
        return true;
    }

    tl::unexpected<Failure> Failed()
    {
        // The sink's failure is reported before libjpeg's and is cleared as it is taken; otherwise
        // libjpeg's last message is formatted.
        if (m_sinkFailure)
            return Fail(*std::exchange(m_sinkFailure, std::nullopt));
        std::array<char, JMSG_LENGTH_MAX> message{};
        m_errors.library.format_message(reinterpret_cast<j_common_ptr>(&m_encoder), message.data());
        return Fail(FailureKind::WriteFailed, QString::fromLatin1(message.data()));
    }

    Sink m_sink;
    ErrorManager m_errors{};
    Destination m_output{};
    jpeg_compress_struct m_encoder{};
    bool m_created = false;
    std::array<std::uint8_t, BufferBytes> m_buffer{};
    std::optional<Failure> m_sinkFailure;
};

} // namespace

Expected<std::unique_ptr<JpegRowEncoder>> JpegRowEncoder::Create(std::int32_t width, std::int32_t height,
                                                                 std::int32_t dotsPerMeterX, std::int32_t dotsPerMeterY,
                                                                 Sink sink)
{
    // If Start fails, TRY returns its failure and the encoder's destructor releases whatever
    // libjpeg had created.
    auto encoder = std::make_unique<LibjpegRowEncoder>(std::move(sink));
    TRY(encoder->Start(width, height, JfifResolution(dotsPerMeterX, dotsPerMeterY)));
    return encoder;
}

} // namespace pictures
