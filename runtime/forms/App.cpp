// The running program's folder, from Qt's application object unless a test gives another.
#include "runtime/forms/App.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace runtime::forms {

namespace {

ScopedAppPath* activeAppPath = nullptr;

} // namespace

std::u16string App::Path()
{
    if (activeAppPath != nullptr)
        return activeAppPath->m_path;
    return QCoreApplication::applicationDirPath().toStdU16String();
}

std::u16string App::PathSeparator()
{
    return QString(QDir::separator()).toStdU16String();
}

ScopedAppPath::ScopedAppPath(std::u16string path)
    : m_path(std::move(path))
    , m_previous(std::exchange(activeAppPath, this))
{
}

ScopedAppPath::~ScopedAppPath()
{
    activeAppPath = m_previous;
}

} // namespace runtime::forms
