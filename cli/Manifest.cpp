// Checks every manifest line fully before its pair runs: a JSON object with known keys only, a
// known mode, three non-empty paths, a whole-number strength with weighted alone, and a place for
// TOP given as two whole numbers.
#include "cli/Manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace cli {
namespace {

// Longer lines are no pair of paths a person would write; they are refused without being kept.
constexpr qsizetype LongestLine = qsizetype{1} << 20;
// A line is read in pieces of this many bytes at most, so that one refused is never held whole.
constexpr qint64 PieceBytes = 64 * 1024;

const QStringList KnownKeys{QStringLiteral("mode"), QStringLiteral("base"), QStringLiteral("top"),
                            QStringLiteral("out"), QStringLiteral("strength"), QStringLiteral("at")};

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
    // The system would take the path as ending at the NUL, which names another file.
    if (value.toString().contains(QChar(u'\0')))
        return LineFailure(QStringLiteral("\"%1\" holds a NUL character, which no path can").arg(key));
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

// "at": [X, Y], where TOP's top-left corner lies on BASE.
pictures::Expected<QPoint> PlaceValue(const QJsonValue& value)
{
    const QJsonArray pair = value.toArray();
    const auto whole = [](const QJsonValue& number) {
        const double x = number.toDouble();
        return number.isDouble() && std::trunc(x) == x && x >= double{std::numeric_limits<int>::min()} &&
               x <= double{std::numeric_limits<int>::max()};
    };
    if (!value.isArray() || pair.size() != 2 || !whole(pair[0]) || !whole(pair[1])) {
        return LineFailure(QStringLiteral("\"at\" is not [X, Y] with whole numbers from %1 to %2")
                               .arg(std::numeric_limits<int>::min())
                               .arg(std::numeric_limits<int>::max()));
    }
    return QPoint(static_cast<int>(pair[0].toDouble()), static_cast<int>(pair[1].toDouble()));
}

// The modes a line may name: every two-picture rule.
QString RuleList()
{
    QStringList words;
    for (const pixels::BlendRule rule : pixels::AllRules) {
        const std::string_view word = pixels::RuleName(rule);
        words << QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
    }
    return words.first(words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.constLast();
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
            return LineFailure(QStringLiteral("unknown key \"%1\": use mode, base, top, out, strength and at").arg(key));
    }

    const QJsonValue mode = object.value(QStringLiteral("mode"));
    if (mode.isUndefined())
        return LineFailure(QStringLiteral("missing \"mode\""));
    const auto rule = pixels::RuleNamed(mode.toString().toStdString());
    if (!rule) {
        return LineFailure(QStringLiteral("unknown mode \"%1\": use %2")
                               .arg(mode.isString() ? mode.toString() : QStringLiteral("(not a text)"), RuleList()));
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
    if (const QJsonValue at = object.value(QStringLiteral("at")); !at.isUndefined())
        job.at = TRY(PlaceValue(at));
    return job;
}

ManifestReader::ManifestReader(QFile& file, std::int64_t firstLine) : m_file(file), m_nextNumber(firstLine)
{
}

std::optional<ManifestLine> ManifestReader::Next()
{
    while (true) {
        // A line is everything up to the next newline, however long: one too long is dropped as
        // it is read, so none of it is taken for a line of its own.
        QByteArray line;
        bool tooLong = false;
        bool readAny = false;
        for (bool ended = false; !ended;) {
            const QByteArray piece = m_file.readLine(PieceBytes);
            if (piece.isEmpty())
                break;
            readAny = true;
            ended = piece.endsWith('\n');
            tooLong = tooLong || line.size() + piece.size() - (ended ? 1 : 0) > LongestLine;
            if (tooLong)
                line.clear();
            else
                line += piece;
        }
        if (!readAny)
            return std::nullopt;
        ManifestLine result;
        result.number = m_nextNumber++;
        if (tooLong) {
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
