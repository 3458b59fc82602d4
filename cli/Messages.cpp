// Every line names what it concerns as the person wrote it, with terminal controls escaped.
#include "cli/Messages.h"

#include "pictures/PictureReader.h"

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

// Newline and tab get their backslash spellings, and any other character in Qt's Other_Control
// category becomes \x and its code in at least two hex digits, so code 27 prints as \x1b and
// cannot act on the terminal; everything else passes through unchanged.
QString EscapeControls(const QString& text)
{
    QString escaped;
    // Each character becomes one or more, so the result is never shorter than the input.
    escaped.reserve(text.size());
    for (const QChar character : text) {
        if (character == u'\n')
            escaped += QStringLiteral("\\n");
        else if (character == u'\t')
            escaped += QStringLiteral("\\t");
        else if (character.category() == QChar::Other_Control)
            escaped += QStringLiteral("\\x%1").arg(static_cast<uint>(character.unicode()), 2, 16, QLatin1Char('0'));
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

// The message is escaped before the prefix and the final newline are added, so that newline is the
// only one the line holds.
void PrintError(std::FILE* errors, const QString& message)
{
    // Values echoed from the command line may hold line breaks and terminal controls.
    std::fputs(QStringLiteral("pixelblend: %1\n").arg(EscapeControls(message)).toUtf8().constData(), errors);
}

int WriteReport(std::FILE* out, const QString& text)
{
    // Cleared first so that a value left by an earlier call is not taken for this write's error;
    // when the stream fails without setting errno, EIO is returned instead.
    errno = 0;
    // A full disk or closed pipe may show only when the buffer is flushed, and ferror catches an
    // error the stream already carried from an earlier write.
    if (std::fputs(text.toUtf8().constData(), out) < 0 || std::fflush(out) != 0 || std::ferror(out))
        return errno != 0 ? errno : EIO;
    return 0;
}

QString ReportFailure(int error)
{
    // strerror gives text in the local 8-bit encoding, hence fromLocal8Bit.
    return QStringLiteral("cannot write the report to standard output: %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

QString SizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString SourceName(const QString& source)
{
    return source == pictures::StandardStream ? QStringLiteral("standard input") : source;
}

QString DestinationName(const QString& destination)
{
    return destination == pictures::StandardStream ? QStringLiteral("standard output") : destination;
}

pictures::Failure ReadFailure(const QString& source, const pictures::Failure& failure)
{
    QString message = QStringLiteral("cannot read %1: %2").arg(SourceName(source), failure.message);
    // Only a picture over the pixel limit gets the hint, since only there can an option change the
    // outcome.
    if (failure.kind == pictures::FailureKind::TooLarge)
        message += QStringLiteral(" (--max-pixels sets the limit)");
    return {failure.kind, message};
}

pictures::Failure WriteFailure(const QString& destination, const pictures::Failure& failure)
{
    return {failure.kind, QStringLiteral("cannot write %1: %2").arg(DestinationName(destination), failure.message)};
}

// The arguments are named in the order given, each with its own size.
pictures::Failure SizeMismatch(const QString& first, QSize firstSize, const QString& second, QSize secondSize)
{
    return {pictures::FailureKind::SizeMismatch,
            QStringLiteral("%1 is %2 but %3 is %4")
                .arg(SourceName(first), SizeText(firstSize), SourceName(second), SizeText(secondSize))};
}

QString ReducedDepthWarning(const QString& source)
{
    return QStringLiteral("warning: %1 has more than 8 bits per channel; they are reduced to 8")
        .arg(SourceName(source));
}

} // namespace cli
