// The pipeline's band-by-band path: the frames are read a band of rows at a time, the band is
// blended and written, and the next one follows, so that a run holds a few bands and a picture
// of any size can pass. It takes the formats the row readers and writers take and the modes whose
// result at a pixel needs only the frames' same pixel; everything else is left to the
// whole-picture path.
#pragma once

#include "cli/Pipeline.h"

#include <cstddef>

namespace cli {

// About this many bytes of cells a band (at least one row): enough rows for the writer to deflate
// several pieces on every thread, few enough that a band of every frame stays small.
inline constexpr std::size_t DefaultBandBytes = std::size_t{4} << 20;

// Blends the request's frames band by band into OUT, with the same pixels and bytes as the
// whole-picture path; a failure of kind pictures::FailureKind::WholePicture when it cannot take
// the request (and has then written nothing), any other failure as the whole-picture path would
// word it. `finishLater` as for BlendFiles; `bandBytes` other than the default only in tests, to
// cut bands of any number of rows.
pictures::Expected<BlendResult> StreamFiles(const BlendRequest& request, const pictures::WriteOptions& writeOptions,
                                            engine::Executor& executor, Progress* progress,
                                            std::unique_ptr<pictures::OutputFile>* finishLater,
                                            std::size_t bandBytes = DefaultBandBytes);

} // namespace cli
