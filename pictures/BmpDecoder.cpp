// The whole picture read by the bitmap's row reader, from the bytes in memory.
#include "pictures/BmpDecoder.h"

#include "pictures/RowReaders.h"

namespace pictures {

std::optional<QImage> DecodeCommonBmp(std::span<const uchar> file)
{
    auto rows = OpenBmpRows(std::make_unique<MemorySource>(file));
    return rows ? ReadAllRows(**rows) : std::nullopt;
}

} // namespace pictures
