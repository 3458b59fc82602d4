// The pipeline's whole-picture path, for every file the band-by-band path leaves to it. It needs
// Qt's image codecs, and with them the window toolkit's libraries, which take longer to load than
// most runs take in all; so the tool keeps it in a module of its own, loaded on first need.
#pragma once

#include "cli/Pipeline.h"

#include "pictures/PictureReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cli {

struct WholePath {
    // Blends the request's frames as whole pictures (see BlendFiles).
    pictures::Expected<BlendResult> (*blendFiles)(const BlendRequest& request,
                                                  const pictures::WriteOptions& writeOptions,
                                                  engine::Executor& executor, QStringList& warnings,
                                                  Progress* progress,
                                                  std::unique_ptr<pictures::OutputFile>* finishLater);
    // pictures::WriteFormat: the format, when some writer knows it.
    pictures::Expected<QByteArray> (*writeFormat)(const QString& destination, const QString& requested);
    // pictures::CapDecoderAllocation.
    void (*capDecoderAllocation)(const pictures::ReadLimits& limits);
};

// Sets the limits the whole-picture decoders are held to for the rest of the process, before
// the path is first loaded. A program's main calls it once.
void SetWholePictureLimits(const pictures::ReadLimits& limits);

// The whole-picture path, its decoders capped by the limits set; loaded by the first call, which
// fails when the module cannot be loaded.
pictures::Expected<const WholePath*> LoadWholePath();

} // namespace cli
