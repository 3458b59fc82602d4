// The running program's folder, from Qt's application object unless a test gives another, and
// its title.
#include "runtime/forms/App.h"

#include <QCoreApplication>
#include <QDir>

#include <optional>
#include <utility>

namespace runtime::forms {

namespace {

// The newest live ScopedAppPath, null when none; each keeps the one it displaced, so the scopes
// nest as a stack.
ScopedAppPath* activeAppPath = nullptr;

std::optional<std::u16string>& StoredTitle()
{
    static std::optional<std::u16string> title;
    return title;
}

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

std::u16string App::Title()
{
    // Until SetTitle runs, the application's name answers; a title set empty still counts as set
    // and is returned empty.
    return StoredTitle().value_or(QCoreApplication::applicationName().toStdU16String());
}

void App::SetTitle(std::u16string_view title)
{
    StoredTitle() = std::u16string(title);
}

// std::exchange makes this scope answer and keeps the displaced one, which the destructor
// reinstates.
ScopedAppPath::ScopedAppPath(std::u16string path)
    : m_path(std::move(path)), m_previous(std::exchange(activeAppPath, this))
{
}

ScopedAppPath::~ScopedAppPath()
{
    activeAppPath = m_previous;
}

} // namespace runtime::forms
