// libjpeg reports errors and warnings through callbacks, each with its message code; any of them
// ends this decoder's attempt with a long jump, and Qt's reader, which is built on the same
// library, takes the file and its refusals over. libjpeg's defaults (the accurate integer IDCT,
// smooth upsampling) are what Qt's reader keeps at its default quality, and libjpeg converts
// colours with the same tables whichever byte order it is asked for, so the cells are the ones
// Qt's 24-bit rows become.
#include "pictures/JpegDecoder.h"

#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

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

// The two steps that call into libjpeg, each under its own setjmp and with nothing on its stack
// that a long jump could skip the destruction of. Both return false when libjpeg gave up or
// warned.
bool ReadHeader(jpeg_decompress_struct& decoder, ErrorManager& errors, std::span<const uchar> file)
{
    if (setjmp(errors.escape) != 0)
        return false;
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    // Comments become the picture's text and a colour profile its colour space in Qt's reader;
    // a byte of each is kept here, only to see that there is one.
    jpeg_save_markers(&decoder, JPEG_COM, 1);
    jpeg_save_markers(&decoder, JPEG_APP0 + 2, 1);
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK)
        return false;
    if (decoder.marker_list != nullptr)
        return false;
    if (decoder.jpeg_color_space != JCS_GRAYSCALE && decoder.jpeg_color_space != JCS_YCbCr)
        return false;
    decoder.out_color_space = JCS_EXT_BGRX;
    jpeg_calc_output_dimensions(&decoder);
    return true;
}

bool ReadRows(jpeg_decompress_struct& decoder, ErrorManager& errors, uchar* cells, std::size_t bytesPerLine)
{
    if (setjmp(errors.escape) != 0)
        return false;
    if (!jpeg_start_decompress(&decoder))
        return false;
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = cells + decoder.output_scanline * bytesPerLine;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    // Reads on to the end of the image, where libjpeg warns of anything left over or missing.
    jpeg_finish_decompress(&decoder);
    return true;
}

} // namespace

std::optional<QImage> DecodeCommonJpeg(std::span<const uchar> file)
{
    jpeg_decompress_struct decoder{};
    ErrorManager errors{};
    decoder.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = Escape;
    errors.library.emit_message = OnMessage;
    errors.library.output_message = Silently;
    // Creating the decoder may fail for want of memory, too.
    if (setjmp(errors.escape) != 0)
        return std::nullopt;
    jpeg_create_decompress(&decoder);
    struct Destroyer {
        jpeg_decompress_struct* decoder;
        ~Destroyer() { jpeg_destroy_decompress(decoder); }
    } destroyer{&decoder};

    if (!ReadHeader(decoder, errors, file) || decoder.output_components != 4)
        return std::nullopt;
    QImage picture(static_cast<int>(decoder.output_width), static_cast<int>(decoder.output_height),
                   QImage::Format_RGB32);
    if (picture.isNull())
        return std::nullopt;
    if (!ReadRows(decoder, errors, picture.bits(), static_cast<std::size_t>(picture.bytesPerLine())))
        return std::nullopt;
    // The resolution as Qt's reader sets it: unit 1 is dots per inch, 2 dots per centimetre.
    if (decoder.density_unit == 1) {
        picture.setDotsPerMeterX(int(100. * decoder.X_density / 2.54));
        picture.setDotsPerMeterY(int(100. * decoder.Y_density / 2.54));
    } else if (decoder.density_unit == 2) {
        picture.setDotsPerMeterX(int(100. * decoder.X_density));
        picture.setDotsPerMeterY(int(100. * decoder.Y_density));
    }
    return picture;
}

} // namespace pictures
