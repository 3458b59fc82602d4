// Turns the arguments of `pixelblend` into one command to run, or into the usage error to report.
#pragma once

#include "pictures/PictureReader.h"
#include "pixels/BlendOperators.h"
#include "tools/cli/Bench.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <optional>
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

// brighten, darken or additive over more than two pictures, folded from the first to the last.
struct StackRequest {
    pixels::BlendRule rule = pixels::BlendRule::Brighten;
    QStringList framePaths;
    QString outPath;
    unsigned threads = 1;
    std::optional<int> compression;
    QString format;
    std::int64_t maxPixels = pictures::DefaultMaxPixels;
    bool verbose = false;
    bool quiet = false;
};

struct BatchOptions {
    QString manifestPath; // pictures::StandardStream reads the manifest from standard input
    QString folder;       // relative paths in the manifest are taken from here
    std::int64_t firstLine = 1;
    unsigned jobs = 1;
    bool skipExisting = false;
    bool json = false;
    bool quiet = false;
};

struct UsageError {
    QString message; // one line, without the program's name
};

using Command = std::variant<BlendRequest, StackRequest, BatchOptions, BenchOptions, UsageError>;

// `arguments` starts with the program's name, as QCoreApplication::arguments() does.
// --help and --version print their text and end the process, as in every Qt program.
Command ParseCommandLine(const QStringList& arguments);

// The rule a MODE word selects.
std::optional<pixels::BlendRule> RuleNamed(const QString& mode);

// Whether `rule` may fold more than two pictures: those whose result does not depend on the order
// in which it meets them.
bool TakesManyFrames(pixels::BlendRule rule);

// Writes "pixelblend: " and `message` as one line, control characters in it escaped.
void PrintError(std::FILE* errors, const QString& message);

} // namespace cli
