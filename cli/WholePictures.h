// The whole-picture path itself: frames decoded whole, by our codecs or Qt's, gathered as the mode
// asks, and written whole.
#pragma once

#include "cli/WholePath.h"

namespace cli {

// Gathers the frames as the request's mode asks (folded into the first from the first to the
// last, summed for a mean, kept as colour planes for a median) and writes OUT. Frames are read
// two at a time, each refused from its header before it is decoded when its size is not the
// first one's (TOP placed with --at may have any size), and a median too large for --max-memory
// from the first frame's header before anything is decoded; with more than one thread the two
// decode at once on `executor`.
pictures::Expected<BlendResult> WholeFiles(const BlendRequest& request, const pictures::WriteOptions& writeOptions,
                                           engine::Executor& executor, QStringList& warnings, Progress* progress,
                                           std::unique_ptr<pictures::OutputFile>* finishLater);

// The path's entries, as the module hands them out or a program linked with it takes them.
const WholePath& WholePathEntries();

} // namespace cli
