// Runs the built pixelblend executable in a folder, feeding its standard input, and keeps what
// it printed and how it ended.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ToolRun {
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1;
    QByteArray out;
    QByteArray errors;
};

inline ToolRun RunTool(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(PIXELBLEND_EXECUTABLE), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return {process.exitStatus(), process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
