// The window program: one window, the blend demonstration, until it is closed.
#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/Display.h"
#include "pictures/PictureReader.h"
#include "pictures/QuietCodecs.h"
#include "runtime/forms/App.h"
#include "runtime/forms/QtTranslation.h"
#include "window/Form1.h"
#include "window/Form1Layout.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    if (const std::optional<int> answered = app::AnswerInformationRequest(arguments, stdout))
        return *answered;
    // A mistyped option is a usage error whether or not there is a display to open a window on.
    if (const std::optional<int> refused = app::RefuseUnknownArguments(arguments, stderr))
        return *refused;
    if (!app::DisplayNamed(arguments)) {
        app::ReportNoDisplay();
        return app::ExitNoDisplay;
    }

    auto guard = std::make_unique<app::StartupGuard>();
    QApplication application(argc, argv);
    if (const std::optional<int> refused = app::RefuseLeftoverArguments(QApplication::arguments(), stderr)) {
        guard->GiveUp();
        return *refused;
    }
    guard.reset();
    // From here on codecs keep quiet: the window shows every failure in its own words.
    pictures::CapDecoderAllocation({});
    const pictures::QuietCodecs quietCodecs;

    application.setWindowIcon(app::MakeAppIcon());
    // Lets a desktop match the window with its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PIXELBLEND_APP_ID));
    // The window speaks Japanese, so Qt's standard buttons and file dialogs do too.
    runtime::forms::InstallQtTranslation(QStringLiteral("ja"));
    runtime::forms::App::SetTitle(window::InitialCaption);
    window::Form1 form;
    form.show();
    return application.exec();
}
