// The tool's wording: how it names files and sizes in its lines, the failure lines of reading
// and writing, warnings, and the one way a line reaches a person.
#pragma once

#include "pictures/Failure.h"

#include <QSize>
#include <QString>

#include <cstdio>

namespace cli {

// Writes "pixelblend: " and `message` as one line, control characters in it escaped.
void PrintError(std::FILE* errors, const QString& message);

// Writes `text` to `out` and flushes it: 0, or the system's error number when it could not be
// written (a full disk behind standard output, a closed pipe).
int WriteReport(std::FILE* out, const QString& text);

// The line for a report that could not be written, with the error number WriteReport gave.
QString ReportFailure(int error);

QString SizeText(QSize size);

// How messages name a source or destination: "standard input" or "standard output" for -.
QString SourceName(const QString& source);
QString DestinationName(const QString& destination);

// A failure of the picture path, put into one line that names the file it concerns.
pictures::Failure ReadFailure(const QString& source, const pictures::Failure& failure);
pictures::Failure WriteFailure(const QString& destination, const pictures::Failure& failure);

// Two pictures that must be of one size and are not, as "A is WxH but B is WxH".
pictures::Failure SizeMismatch(const QString& first, QSize firstSize, const QString& second, QSize secondSize);

// The warning for a picture whose channels had more than 8 bits, so that the loss is not silent.
QString ReducedDepthWarning(const QString& source);

} // namespace cli
