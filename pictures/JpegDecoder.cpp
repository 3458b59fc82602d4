// The whole picture read by the JPEG row reader, from the bytes in memory.
#include "pictures/JpegDecoder.h"

#include "pictures/RowReaders.h"

namespace pictures {

std::optional<QImage> DecodeCommonJpeg(std::span<const uchar> file)
{
    auto rows = OpenJpegRows(std::make_unique<MemorySource>(file));
    return rows ? ReadAllRows(**rows) : std::nullopt;
}

} // namespace pictures
