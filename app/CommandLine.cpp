// Parses the window program's few options with QCommandLineParser.
#include "app/CommandLine.h"

#include <QCommandLineParser>

namespace app {
namespace {

// Printed word for word on --help, so the usage line also lists the Qt options that the parser
// below never registers.
constexpr const char* HelpText =
    "Usage: pixelblend-gui [--help] [--version] [Qt options, such as -platform NAME or -style NAME]\n"
    "\n"
    "Opens the window that blends two pictures with five rules and shows how long each blend took.\n"
    "It needs a display; the command-line tool blends picture files without one: pixelblend --help\n";

// Each function builds its own Options, so the short and long names are declared once and shared
// by parsing and by the name list in RefuseUnknownArguments.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")};
};

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

// The options QApplication and its platforms take from the command line, with one dash or two,
// by whether a value follows them (as the next argument, or after '=' for the -style kind).
const QStringList QtValueOptions = {
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
    QStringLiteral("qwindowicon"),     QStringLiteral("geometry"),
    QStringLiteral("title"),           QStringLiteral("icon"),
    QStringLiteral("display"),         QStringLiteral("name"),
    QStringLiteral("session"),         QStringLiteral("style"),
    QStringLiteral("stylesheet"),      QStringLiteral("visual"),
    QStringLiteral("qmljsdebugger"),
};
const QStringList QtFlagOptions = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("testability"),
    QStringLiteral("nograb"),  QStringLiteral("dograb"),      QStringLiteral("sync"),
};

// Always returns ExitUsage (2), so a caller can return the result of this call as the exit status.
int UsageError(std::FILE* errors, const QString& problem)
{
    Print(errors, QStringLiteral("pixelblend-gui: %1; see pixelblend-gui --help\n").arg(problem));
    return ExitUsage;
}

} // namespace

std::optional<int> AnswerInformationRequest(const QStringList& arguments, std::FILE* out)
{
    const Options options;
    QCommandLineParser parser;
    parser.addOptions({options.help, options.version});
    // Qt's own options are not known yet and may fail the parse; an information request still counts.
    parser.parse(arguments);
    // Help is checked before version, so a command line holding both prints only the help.
    if (parser.isSet(options.help)) {
        Print(out, QString::fromUtf8(HelpText));
        return 0;
    }
    if (parser.isSet(options.version)) {
        Print(out, QStringLiteral("pixelblend-gui %1\n").arg(QStringLiteral(PIXELBLEND_VERSION)));
        return 0;
    }
    return std::nullopt;
}

std::optional<int> RefuseUnknownArguments(const QStringList& arguments, std::FILE* errors)
{
    const Options options;
    const QStringList own = options.help.names() + options.version.names();
    // Index 0 is the program's own name and is skipped.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // The program takes no positional arguments, so anything without a leading dash is
        // refused, and so are a lone "-" and "--"; "a.png" gives "unexpected argument 'a.png'".
        if (!argument.startsWith(u'-') || argument == QStringLiteral("-") || argument == QStringLiteral("--"))
            return UsageError(errors, QStringLiteral("unexpected argument '%1'").arg(argument));
        // Strips one or two dashes and anything from '=' on: "--style=fusion" gives "style",
        // "-platform" gives "platform".
        const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1).section(u'=', 0, 0);
        const bool valueAttached = argument.contains(u'=');
        // Own options and Qt flags take no value, so "--help=x" or "--sync=1" falls through to the
        // unknown-option error.
        if (own.contains(name) && !valueAttached)
            continue;
        if (QtFlagOptions.contains(name) && !valueAttached)
            continue;
        if (QtValueOptions.contains(name)) {
            // Without '=' the next argument is the value and is skipped here; "-platform" as the
            // last argument has none and is refused, while "-style=fusion" consumes nothing.
            if (!valueAttached && ++index == arguments.size())
                return UsageError(errors, QStringLiteral("%1 needs a value").arg(argument));
            continue;
        }
        return UsageError(errors, QStringLiteral("unknown option %1").arg(argument));
    }
    return std::nullopt;
}

// Meant for the list QApplication leaves after taking its own options, where any Qt option still
// present is reported by the parser as unknown.
std::optional<int> RefuseLeftoverArguments(const QStringList& arguments, std::FILE* errors)
{
    const Options options;
    QCommandLineParser parser;
    parser.addOptions({options.help, options.version});
    QString problem;
    if (!parser.parse(arguments))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().front());
    if (problem.isEmpty())
        return std::nullopt;
    // simplified() folds any line breaks in Qt's error text so the usage error stays one line.
    return UsageError(errors, problem.simplified());
}

} // namespace app
