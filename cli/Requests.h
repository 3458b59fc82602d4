// What the tool is asked to do, as the command line (or a batch manifest's line) says it: one
// type per command, checked and complete before anything runs.
#pragma once

#include "pictures/PictureReader.h"
#include "pixels/BlendOperators.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace cli {

// Exit statuses of the tool besides EXIT_SUCCESS.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr std::int32_t DefaultStrength = 127;
inline constexpr unsigned MaxThreads = 1024;

// One blend into OUT: BASE and TOP, or the frames of a stack folded from the first to the last.
struct BlendRequest {
    pixels::BlendRule rule = pixels::BlendRule::Average;
    QStringList framePaths; // BASE and TOP for a pair; two or more frames
    QString outPath;
    std::int32_t strength = DefaultStrength;
    unsigned threads = 1;
    std::optional<int> compression; // PNG's, when --compression is given
    QString format;                 // --format, or empty to go by OUT's extension
    std::int64_t maxPixels = pictures::DefaultMaxPixels;
    bool verbose = false;
    bool quiet = false; // no progress line
};

struct BatchRequest {
    QString manifestPath; // pictures::StandardStream reads the manifest from standard input
    QString folder;       // relative paths in the manifest are taken from here
    std::int64_t firstLine = 1;
    unsigned jobs = 1;
    bool skipExisting = false;
    bool json = false;
    bool quiet = false;
};

// --help or --version: text for standard output, and nothing else to do.
struct TextRequest {
    QString text;
};

using Command = std::variant<BlendRequest, BatchRequest, TextRequest>;

} // namespace cli
