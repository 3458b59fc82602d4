// Runs the window program's executable to check its command line: the answers that need no
// display, the usage error, and one honest line instead of a crash when no display is there.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

// What one run of the window program left behind: how it ended, its exit code and both output
// streams. The defaults, a crash and status -1, fail every check below.
struct ProgramRun {
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1;
    QByteArray out;
    QByteArray errors;
};

// The environment of the run: no display and no Qt platform, plus `set`.
ProgramRun RunProgram(const QStringList& arguments, const QStringList& set = {})
{
    // The run starts from the test's own environment with the variables that name a display or a
    // Qt platform taken out, so the program finds no display unless `set` puts one back.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // Each assignment is split at its first '=': "DISPLAY=:1999" sets DISPLAY to ":1999", and
    // anything after a later '=' stays in the value. A name already present is replaced.
    for (const QString& assignment : set)
        environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PIXELBLEND_GUI_EXECUTABLE), arguments);
    // The wait has no time limit, so a program that never ends holds up the test. Both streams are
    // read only after it ends.
    process.waitForFinished(-1);
    return {process.exitStatus(), process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Help and version must answer before any display is looked for, since RunProgram removes every
// display. The last case puts Qt's own -platform option first, and the version answer must still
// come.
TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    const struct {
        QStringList arguments;
        const char* starts;
    } cases[] = {
        {{"--help"}, "Usage: pixelblend-gui"},
        {{"-h"}, "Usage: pixelblend-gui"},
        {{"--version"}, "pixelblend-gui " PIXELBLEND_VERSION "\n"},
        {{"-platform", "offscreen", "--version"}, "pixelblend-gui " PIXELBLEND_VERSION "\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.join(u' ').toStdString());
        const ProgramRun run = RunProgram(test.arguments);
        EXPECT_EQ(run.exit, QProcess::NormalExit);
        EXPECT_EQ(run.status, 0);
        // The version cases check the whole first line with its newline; the help cases check only
        // its opening.
        EXPECT_TRUE(run.out.startsWith(test.starts)) << run.out.toStdString();
        EXPECT_EQ(run.errors, QByteArray());
    }
}

TEST(CommandLine, AnythingElseIsAOneLineUsageError)
{
    // With a platform and without any display alike: the command line is read before the display.
    const struct {
        QStringList arguments;
        const char* names; // the argument at fault, as typed
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"picture.png"}, "picture.png"},
        {{"-style", "fusion", "--bogus"}, "--bogus"},
        {{"-bogus"}, "-bogus"},
        {{"-platform"}, "-platform"},
    };
    // Each bad command line runs twice: once with the offscreen platform, which needs no display,
    // and once with nothing at all. Both must give the same usage error.
    for (const QStringList& set : {QStringList{"QT_QPA_PLATFORM=offscreen"}, QStringList{}}) {
        for (const auto& test : cases) {
            SCOPED_TRACE((set.join(u' ') + u' ' + test.arguments.join(u' ')).toStdString());
            const ProgramRun run = RunProgram(test.arguments, set);
            EXPECT_EQ(run.exit, QProcess::NormalExit);
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.errors.startsWith("pixelblend-gui: ")) << run.errors.toStdString();
            EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(test.names)) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains("see pixelblend-gui --help")) << run.errors.toStdString();
            // The usage error must still win when no display is there, so the line may not mention
            // the display.
            EXPECT_FALSE(run.errors.contains("no display")) << run.errors.toStdString();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
}

// Qt takes these options itself, so they pass the program's check and the run fails later, at the
// display, with status 1. In the last case --bogus is expected to be read as the value of
// -qwindowtitle.
TEST(CommandLine, QtOwnOptionsPassTheCheckAndOnlyTheDisplayIsMissing)
{
    for (const QStringList& arguments : {QStringList{"-style", "fusion"}, QStringList{"--reverse", "-style=fusion"},
                                         QStringList{"-qwindowtitle", "--bogus"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.exit, QProcess::NormalExit);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.errors.contains("no display")) << run.errors.toStdString();
    }
}

TEST(CommandLine, WithoutADisplayOneLineNamesTheToolAndTheStatusIsOne)
{
    const struct {
        const char* name;
        QStringList set;
        const char* reason; // what Qt says is wrong, within the one line
    } cases[] = {
        {"nothing names a display", {}, ""},
        {"the named display is not there", {QStringLiteral("DISPLAY=:1999")}, ":1999"},
        {"the platform asked for is not there", {QStringLiteral("QT_QPA_PLATFORM=nosuchplatform")}, "nosuchplatform"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const ProgramRun run = RunProgram({}, test.set);
        EXPECT_EQ(run.exit, QProcess::NormalExit) << "a crash or an abort";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors.count('\n'), 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("no display")) << run.errors.toStdString();
        // The line points to pixelblend, the command-line tool, which works without a display.
        EXPECT_TRUE(run.errors.contains("pixelblend --help")) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(test.reason)) << run.errors.toStdString();
    }
}

} // namespace
