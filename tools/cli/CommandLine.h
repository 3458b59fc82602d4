// Turns the arguments of `pixelblend` into one command to run, or into the usage error to report.
#pragma once

#include "pictures/PictureReader.h"
#include "pixels/BlendOperators.h"
#include "tools/cli/Bench.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <variant>

namespace cli {

// Exit statuses of the tool besides EXIT_SUCCESS.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr std::int32_t DefaultStrength = 127;
inline constexpr unsigned MaxThreads = 1024;

struct BlendRequest {
    pixels::BlendRule rule = pixels::BlendRule::Average;
    QString basePath;
    QString topPath;
    QString outPath;
    std::int32_t strength = DefaultStrength;
    unsigned threads = 1;
    std::optional<int> compression; // PNG's, when --compression is given
    QString format;                 // --format, or empty to go by OUT's extension
    std::int64_t maxPixels = pictures::DefaultMaxPixels;
    bool verbose = false;
};

struct UsageError {
    QString message; // one line, without the program's name
};

using Command = std::variant<BlendRequest, BenchOptions, UsageError>;

// `arguments` starts with the program's name, as QCoreApplication::arguments() does.
// --help and --version print their text and end the process, as in every Qt program.
Command ParseCommandLine(const QStringList& arguments);

// The MODE word that selects `rule`.
std::string_view ModeName(pixels::BlendRule rule);

// Writes "pixelblend: " and `message` as one line, control characters in it escaped.
void PrintError(std::FILE* errors, const QString& message);

} // namespace cli
