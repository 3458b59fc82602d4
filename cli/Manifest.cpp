// Checks every manifest line fully before its pair runs: a JSON object with known keys only, a
// known mode, three non-empty paths, and a whole-number strength with weighted alone.
#include "cli/Manifest.h"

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

const QStringList KnownKeys{QStringLiteral("mode"), QStringLiteral("base"), QStringLiteral("top"),
                            QStringLiteral("out"), QStringLiteral("strength")};

tl::unexpected<pictures::Failure> LineFailure(QString message)
{
    return pictures::Fail(pictures::FailureKind::Usage, std::move(message));
}

// The path under `key`, or why it is no usable path.
pictures::Expected<QString> ReadPath(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return LineFailure(QStringLiteral("missing \"%1\"").arg(key));
    if (!value.isString() || value.toString().isEmpty())
        return LineFailure(QStringLiteral("\"%1\" is not a non-empty text").arg(key));
    if (value.toString() == pictures::StandardStream)
        return LineFailure(QStringLiteral("\"%1\" cannot be standard input or output (-) in a batch").arg(key));
    return value.toString();
}

pictures::Expected<std::int32_t> StrengthValue(const QJsonValue& value)
{
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number ||
        number < double{std::numeric_limits<std::int32_t>::min()} ||
        number > double{std::numeric_limits<std::int32_t>::max()}) {
        return LineFailure(QStringLiteral("\"strength\" is not a whole number from %1 to %2")
                               .arg(std::numeric_limits<std::int32_t>::min())
                               .arg(std::numeric_limits<std::int32_t>::max()));
    }
    return static_cast<std::int32_t>(number);
}

} // namespace

pictures::Expected<BlendRequest> ParseManifestLine(const QByteArray& line, QString& outText)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return LineFailure(QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset + 1));
    if (!document.isObject())
        return LineFailure(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("out")).isString())
        outText = object.value(QStringLiteral("out")).toString();
    for (const QString& key : object.keys()) {
        if (!KnownKeys.contains(key))
            return LineFailure(QStringLiteral("unknown key \"%1\": use mode, base, top, out and strength").arg(key));
    }

    const QJsonValue mode = object.value(QStringLiteral("mode"));
    if (mode.isUndefined())
        return LineFailure(QStringLiteral("missing \"mode\""));
    const auto rule = pixels::RuleNamed(mode.toString().toStdString());
    if (!rule) {
        return LineFailure(QStringLiteral("unknown mode \"%1\": use weighted, average, brighten, darken or additive")
                               .arg(mode.isString() ? mode.toString() : QStringLiteral("(not a text)")));
    }

    BlendRequest job;
    job.rule = *rule;
    for (const QString& key : {QStringLiteral("base"), QStringLiteral("top")})
        job.framePaths << TRY(ReadPath(object, key));
    job.outPath = TRY(ReadPath(object, QStringLiteral("out")));

    const QJsonValue strength = object.value(QStringLiteral("strength"));
    if (*rule == pixels::BlendRule::Weighted) {
        if (!strength.isUndefined())
            job.strength = TRY(StrengthValue(strength));
    } else if (!strength.isUndefined()) {
        return LineFailure(QStringLiteral("\"strength\" applies to weighted only"));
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
        if (line.size() > LongestLine && !line.endsWith('\n')) {
            // The rest of the line is read and dropped a piece at a time.
            while (!line.isEmpty() && !line.endsWith('\n'))
                line = m_file.readLine(LongestLine + 1);
            result.job = LineFailure(QStringLiteral("longer than %1 bytes").arg(LongestLine));
            return result;
        }
        if (line.trimmed().isEmpty())
            continue;
        result.job = ParseManifestLine(line, result.outText);
        return result;
    }
}

pictures::Expected<> ManifestReader::Status() const
{
    if (m_file.error() == QFileDevice::NoError)
        return {};
    return pictures::Fail(pictures::FailureKind::Unreadable, m_file.errorString());
}

} // namespace cli
