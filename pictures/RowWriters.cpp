#include "pictures/RowStreams.h"

namespace pictures {

Expected<std::unique_ptr<RowWriter>> CreateRows(const QString&, const RowsHeader&, const WriteOptions&)
{
    return Fail(FailureKind::WholePicture, {});
}

} // namespace pictures
