// The running program's folder, from Qt's application object.
#include "runtime/forms/App.h"

#include <QCoreApplication>
#include <QDir>

namespace runtime::forms {

std::u16string App::Path()
{
    return QCoreApplication::applicationDirPath().toStdU16String();
}

std::u16string App::PathSeparator()
{
    return QString(QDir::separator()).toStdU16String();
}

} // namespace runtime::forms
