// The whole picture read by the PNG row reader, from the bytes in memory.
#include "pictures/PngDecoder.h"

#include "pictures/RowReaders.h"

namespace pictures {

std::optional<QImage> DecodeCommonPng(std::span<const uchar> file)
{
    auto rows = OpenPngRows(std::make_unique<MemorySource>(file));
    return rows ? ReadAllRows(**rows) : std::nullopt;
}

} // namespace pictures
