// Checks every manifest line fully before its pair runs: a JSON object with known keys only, a
// known mode, three non-empty paths, and a whole-number strength with weighted alone.
#include "tools/cli/Manifest.h"

#include "tools/cli/CommandLine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>
#include <utility>

namespace cli {
namespace {

// Longer lines are no pair of paths a person would write; they are refused without being kept.
constexpr qint64 LongestLine = 64 * 1024;

// Every key in a line's object must be one of these. An extra key fails the line before its mode
// or paths are looked at, so a misspelt key is reported rather than silently ignored.
const QStringList KnownKeys{QStringLiteral("mode"), QStringLiteral("base"), QStringLiteral("top"),
                            QStringLiteral("out"), QStringLiteral("strength")};

// Puts the path under `key` into `path`, or tells why it is no usable path.
std::optional<QString> ReadPath(const QJsonObject& object, const QString& key, QString& path)
{
    const QJsonValue value = object.value(key);
    // A missing key and a key with a value that is not text, or is empty text, get different
    // messages. For example, "base": 3 gives "\"base\" is not a non-empty text".
    if (value.isUndefined())
        return QStringLiteral("missing \"%1\"").arg(key);
    if (!value.isString() || value.toString().isEmpty())
        return QStringLiteral("\"%1\" is not a non-empty text").arg(key);
    // A path equal to pictures::StandardStream is refused for base, top and out alike, whether it
    // would be read or written.
    if (value.toString() == pictures::StandardStream)
        return QStringLiteral("\"%1\" cannot be standard input or output (-) in a batch").arg(key);
    // `path` is set only once every check has passed, so on any failure the caller's field keeps
    // the value it had.
    path = value.toString();
    return std::nullopt;
}

std::variant<std::int32_t, QString> StrengthValue(const QJsonValue& value)
{
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number ||
        number < double{std::numeric_limits<std::int32_t>::min()} ||
        number > double{std::numeric_limits<std::int32_t>::max()}) {
        return std::variant<std::int32_t, QString>(std::in_place_index<1>,
                                                   QStringLiteral("\"strength\" is not a whole number from %1 to %2")
                                                       .arg(std::numeric_limits<std::int32_t>::min())
                                                       .arg(std::numeric_limits<std::int32_t>::max()));
    }
    // The range checks above make this cast exact.
    return static_cast<std::int32_t>(number);
}

} // namespace

std::variant<PairJob, QString> ParseManifestLine(const QByteArray& line, QString& outText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset + 1);
    if (!document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject object = document.object();
    // Out is taken as soon as it is text, before any other check, so a line that fails later can
    // still be reported by its output path.
    if (object.value(QStringLiteral("out")).isString())
        outText = object.value(QStringLiteral("out")).toString();
    for (const QString& key : object.keys()) {
        if (!KnownKeys.contains(key))
            return QStringLiteral("unknown key \"%1\": use mode, base, top, out and strength").arg(key);
    }

    const QJsonValue mode = object.value(QStringLiteral("mode"));
    if (mode.isUndefined())
        return QStringLiteral("missing \"mode\"");
    const auto rule = RuleNamed(mode.toString());
    if (!rule) {
        // A mode that is not text is reported as "(not a text)" rather than through its converted
        // value.
        return QStringLiteral("unknown mode \"%1\": use weighted, average, brighten, darken or additive")
            .arg(mode.isString() ? mode.toString() : QStringLiteral("(not a text)"));
    }

    PairJob job;
    job.rule = *rule;
    // Base, top and out are checked in this order, and the first bad one ends the line.
    for (auto [key, path] :
         {std::pair{QStringLiteral("base"), &job.basePath}, std::pair{QStringLiteral("top"), &job.topPath},
          std::pair{QStringLiteral("out"), &job.outPath}}) {
        if (auto error = ReadPath(object, key, *path))
            return *error;
    }

    const QJsonValue strength = object.value(QStringLiteral("strength"));
    // Only weighted takes a strength, with DefaultStrength (127) when it is absent. Any other mode
    // that has a strength fails rather than ignoring it.
    if (*rule == pixels::BlendRule::Weighted) {
        job.strength = DefaultStrength;
        if (!strength.isUndefined()) {
            const auto value = StrengthValue(strength);
            if (const auto* error = std::get_if<QString>(&value))
                return *error;
            job.strength = std::get<std::int32_t>(value);
        }
    } else if (!strength.isUndefined()) {
        return QStringLiteral("\"strength\" applies to weighted only");
    }
    return job;
}

ManifestReader::ManifestReader(QFile& file, std::int64_t firstLine) : m_file(file), m_nextNumber(firstLine)
{
}

std::optional<ManifestLine> ManifestReader::Next()
{
    while (true) {
        QByteArray line = m_file.readLine(LongestLine + 1);
        if (line.isEmpty())
            return std::nullopt;
        ManifestLine result;
        result.number = m_nextNumber++;
        // A line is too long only when more than LongestLine bytes come back without reaching its
        // newline. The line still uses up one number and yields an error in place of a job.
        if (line.size() > LongestLine && !line.endsWith('\n')) {
            // The rest of the line is read and dropped a piece at a time.
            while (!line.isEmpty() && !line.endsWith('\n'))
                line = m_file.readLine(LongestLine + 1);
            result.job = QStringLiteral("longer than %1 bytes").arg(LongestLine);
            return result;
        }
        if (line.trimmed().isEmpty())
            continue;
        result.job = ParseManifestLine(line, result.outText);
        return result;
    }
}

// Next returns nothing both at the end of the file and when reading fails; this tells the two
// apart.
std::optional<QString> ManifestReader::ReadError() const
{
    if (m_file.error() == QFileDevice::NoError)
        return std::nullopt;
    return m_file.errorString();
}

} // namespace cli
