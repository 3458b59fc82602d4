// What the tool is asked to do, as the command line (or a batch manifest's line) says it: one
// type per command, checked and complete before anything runs.
#pragma once

#include "pictures/PictureReader.h"
#include "pixels/BlendOperators.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace cli {

// Exit statuses of the tool besides EXIT_SUCCESS.
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr std::int32_t DefaultStrength = 127;
inline constexpr unsigned MaxThreads = 1024;

// The memory a median stack may take for its frames' colours unless --max-memory says otherwise.
inline constexpr std::int64_t DefaultMaxMemory = std::int64_t{4} << 30;

// How the frames of a blend become one picture: folded into the first by the rule, one after the
// other; or the mean or the median of all of them, which no fold of two pictures gives.
enum class Stack { Fold, Mean, Median };

// The mode that has no two-picture rule.
inline constexpr std::string_view MedianName = "median";

// One blend into OUT: BASE and TOP, or the frames of a stack.
struct BlendRequest {
    pixels::BlendRule rule = pixels::BlendRule::Average;
    Stack stack = Stack::Fold;
    QStringList framePaths; // BASE and TOP for a pair; two or more frames
    QString outPath;
    std::int32_t strength = DefaultStrength;
    std::optional<QPoint> at; // where TOP's top-left corner lies on BASE, with --at
    unsigned threads = 1;
    std::optional<int> compression; // PNG's, when --compression is given
    QString format;                 // --format, or empty to go by OUT's extension
    // --max-pixels when given, which every path then keeps to; otherwise only the whole-picture
    // path, which holds whole pictures, keeps to pictures::DefaultMaxPixels.
    std::optional<std::int64_t> maxPixels;
    std::int64_t maxMemory = DefaultMaxMemory;
    bool strip = false;      // OUT without BASE's colour profile
    bool autoOrient = false; // every input turned upright by its EXIF orientation
    bool verbose = false;
    bool quiet = false; // nothing printed but failures
};

// The word the command line and reports name the request's mode by.
inline std::string_view ModeName(const BlendRequest& request)
{
    return request.stack == Stack::Median ? MedianName : pixels::RuleName(request.rule);
}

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
