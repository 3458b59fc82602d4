// The one way the tool blends files: open the inputs, check the sizes their headers declare,
// decode, blend, write OUT, report. A pair is a fold of two frames, a stack folds more or takes
// their mean or median, and a batch runs the same pipeline for each line of its manifest.
#pragma once

#include "cli/Requests.h"

#include "engine/Executor.h"
#include "pictures/Failure.h"
#include "pictures/PictureWriter.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace cli {

class Progress;

// Where one run's time went, in milliseconds.
struct BlendResult {
    QSize size;
    double decodeMs = 0; // opening and decoding every input
    double blendMs = 0;
    double encodeMs = 0; // encoding and writing OUT
};

// The format to write `destination` in (see pictures::WriteFormat), asking Qt's image library only
// for a format it does not always write.
pictures::Expected<QByteArray> OutputFormat(const QString& destination, const QString& requested = {});

// How OUT is to be written, from --format (or OUT's extension) and --compression.
pictures::Expected<pictures::WriteOptions> OutputOptions(const BlendRequest& request);

// Frame `index` of `size` where the first frame is of `firstSize`: a failure naming the two when
// they differ, but for TOP placed with --at, which may have any size.
pictures::Expected<> CheckFrameSize(const BlendRequest& request, qsizetype index, QSize size, QSize firstSize);

// Gathers the frames as the request's mode asks (folded into the first from the first to the
// last, summed for a mean, kept as colour planes for a median) and writes OUT. Frames are read
// two at a time, each refused from its header before it is decoded when its size is not the
// first one's (TOP placed with --at may have any size), and a median too large for --max-memory
// from the first frame's header before anything is decoded; with more than one thread the two
// decode at once on `executor`. Files the row readers and writers take go band by band instead
// (see Streaming.h), with the same result. Prints nothing: warnings are added to `warnings`, and
// `progress`, when given, counts the frames gathered. With `finishLater`, OUT's bytes are written
// but its flush and replacement are left to the file put there (see WritePicture), and the
// encoding time leaves them out.
pictures::Expected<BlendResult> BlendFiles(const BlendRequest& request, engine::Executor& executor,
                                           QStringList& warnings, Progress* progress = nullptr,
                                           std::unique_ptr<pictures::OutputFile>* finishLater = nullptr);

// The report of a finished run: mode, size, the number of frames of a stack, milliseconds spent
// blending, and with --verbose decoding and encoding.
QString ReportLine(const BlendRequest& request, const BlendResult& result);

// Runs BlendFiles, showing progress on `errors` for a long stack when it is a terminal; prints
// the warnings and then the report line to `out` (to `errors` when OUT is standard output, which
// carries the picture) or one failure line to `errors`; with --quiet only the failure line.
// Returns the process exit status: a request whose options do not go together (such as
// --compression with a JPEG OUT) is a usage error.
int RunBlend(const BlendRequest& request, engine::Executor& executor, std::FILE* out, std::FILE* errors);

} // namespace cli
