// Runs the built pixelblend executable (or another program of the build) in a folder, feeding its standard input, and
// keeps what it printed and how it ended; a tool that hangs fails the test instead of stopping the suite.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

struct ToolRun {
    bool finished = false;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1; // the exit status, or -1 when the tool crashed or did not finish
    QByteArray out;
    QByteArray errors;
};

// How the child is started: its standard input and output, and the shell limits it runs under.
struct ChildSetup {
    QString program = QStringLiteral(PIXELBLEND_EXECUTABLE);
    QByteArray inputBytes = {}; // written to standard input when `input` is empty
    QString input = {};         // a file for standard input
    QString output = {};        // a file for standard output; a pipe when empty
    QString shellLimits = {};   // bash commands run before the tool, such as "ulimit -v 524288"
    // Run as the user nobody when the test runs as root, whom per-user limits (ulimit -u) do
    // not hold; the folder must then be open to that user.
    bool unprivileged = false;
};

inline ToolRun RunTool(const QString& folder, const QStringList& arguments, const ChildSetup& setup)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    if (!setup.input.isEmpty())
        process.setStandardInputFile(setup.input);
    if (!setup.output.isEmpty())
        process.setStandardOutputFile(setup.output);
    QString program = setup.program;
    QStringList programArguments = arguments;
    if (!setup.shellLimits.isEmpty() || setup.unprivileged) {
        program = QStringLiteral("/bin/bash");
        programArguments =
            QStringList{"-c", setup.shellLimits + QStringLiteral("; exec \"$0\" \"$@\""), setup.program} + arguments;
        if (setup.unprivileged && ::geteuid() == 0) {
            programArguments =
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + programArguments;
            program = QStringLiteral("setpriv");
        }
    }
    process.start(program, programArguments);
    if (setup.input.isEmpty()) {
        process.write(setup.inputBytes);
        process.closeWriteChannel();
    }
    ToolRun run;
    run.finished = process.waitForFinished(120'000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exit = process.exitStatus();
    run.status = run.finished && run.exit == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

inline ToolRun RunTool(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    return RunTool(folder, arguments, ChildSetup{.inputBytes = input});
}
