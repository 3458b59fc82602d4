// Until the row readers and writers come: every picture takes the whole-picture path.
#include "pictures/RowStreams.h"

namespace pictures {

Expected<std::unique_ptr<RowReader>> OpenRows(const QString&, bool)
{
    return Fail(FailureKind::WholePicture, {});
}

Expected<std::unique_ptr<RowWriter>> CreateRows(const QString&, const RowsHeader&, const WriteOptions&)
{
    return Fail(FailureKind::WholePicture, {});
}

} // namespace pictures
