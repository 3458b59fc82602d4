// The window program: one window, the blend demonstration, until it is closed.
#include "app/AppIcon.h"
#include "window/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setWindowIcon(app::MakeAppIcon());
    window::Form1 form;
    form.show();
    return application.exec();
}
