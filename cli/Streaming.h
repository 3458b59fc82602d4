// The pipeline's band-by-band path: the frames are read a band of rows at a time, the band is
// blended and written, and the next one follows, so that a run holds a few bands and a picture
// of any size can pass. It takes the formats the row readers and writers take and the modes whose
// result at a pixel needs only the frames' same pixel; everything else is left to the
// whole-picture path.
#pragma once

#include "cli/Pipeline.h"

namespace cli {

// Blends the request's frames band by band into OUT, with the same pixels and bytes as the
// whole-picture path; a failure of kind pictures::FailureKind::WholePicture when it cannot take
// the request (and has then written nothing), any other failure as the whole-picture path would
// word it. `finishLater` as for BlendFiles.
pictures::Expected<BlendResult> StreamFiles(const BlendRequest& request, const pictures::WriteOptions& writeOptions,
                                            engine::Executor& executor, Progress* progress,
                                            std::unique_ptr<pictures::OutputFile>* finishLater);

} // namespace cli
