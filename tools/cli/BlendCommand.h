// `pixelblend MODE BASE TOP -o OUT`: reads both pictures, blends TOP into BASE with the chosen
// rule and writes the result to OUT.
#pragma once

#include "tools/cli/CommandLine.h"

#include "pictures/PictureReader.h"
#include "pictures/PictureWriter.h"
#include "pixels/BlendOperators.h"

#include <QImage>

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <span>
#include <variant>

namespace cli {

// Where one run's time went, in milliseconds.
struct BlendResult {
    QSize size;
    double decodeMs = 0; // both pictures, decoded at once
    double blendMs = 0;
    double encodeMs = 0;  // encoding and writing OUT
    QStringList warnings; // one line each, without the program's name
};

struct BlendFailure {
    QString message; // one line that names the file or value at fault, without the program's name
};

// The pixels of a picture read through pictures/, as one run of cells.
std::span<pixels::PixelQuad> Cells(QImage& picture);
std::span<const pixels::PixelQuad> Cells(const QImage& picture);

QString SizeText(QSize size);

// How messages name a source or destination: "standard input" or "standard output" for -.
QString SourceName(const QString& source);

// One failure line for a picture that cannot be read from `source` or written to `destination`.
BlendFailure ReadFailure(const QString& source, const pictures::ReadError& error);
BlendFailure WriteFailure(const QString& destination, const pictures::WriteError& error);

// How OUT is to be written, from --format (or OUT's extension) and --compression.
std::variant<pictures::WriteOptions, BlendFailure> OutputOptions(const QString& outPath, const QString& format,
                                                                 std::optional<int> compression);

// The warning for a picture whose channels had more than 8 bits, so that the loss is not silent.
QString ReducedDepthWarning(const QString& source);

// Reads BASE and TOP, refusing pictures of two sizes before decoding either in full, decodes
// both at once, blends and writes OUT. Prints nothing, so that a batch can run it for each pair.
std::variant<BlendResult, BlendFailure> BlendFiles(const BlendRequest& request);

// Runs BlendFiles and prints the report line (mode, size, milliseconds spent blending, and with
// --verbose decoding and encoding) to `out`, or to `errors` when OUT is standard output, or one
// failure line to `errors`; returns the process exit status.
int RunBlend(const BlendRequest& request, std::FILE* out, std::FILE* errors);

} // namespace cli
