// The window program: one window, the blend demonstration, until it is closed.
#include "app/AppIcon.h"
#include "window/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setWindowIcon(app::MakeAppIcon());
    // Lets a desktop match the window with its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PIXELBLEND_APP_ID));
    window::Form1 form;
    form.show();
    return application.exec();
}
