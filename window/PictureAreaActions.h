// What a person can do with the main window's picture areas beyond the design, all of it in
// context menus, shortcuts and drops: open or drop an own picture into either source area, and
// save or copy the result. No control is added or moved.
#pragma once

#include "runtime/FormHost.h"
#include "runtime/forms/PictureBox.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class QAction;

namespace window {

class PictureAreaActions : public QObject {
    Q_OBJECT

public:
    // `gridSize` gives the extent every blend runs on, which an own picture is fitted to; it is
    // asked each time, since the window fixes it only when it loads. Messages go to `host`.
    PictureAreaActions(QWidget& window, runtime::FormHost& host, runtime::forms::PictureBox& first,
                       runtime::forms::PictureBox& second, runtime::forms::PictureBox& result,
                       std::function<QSize()> gridSize);

private:
    void AddSourceActions(runtime::forms::PictureBox& source);
    QAction* AddAction(runtime::forms::PictureBox& area, const QString& text, const QKeySequence& shortcut);

    void Open(runtime::forms::PictureBox& target);
    // The area keeps what it showed when the file cannot be loaded; a message says why.
    void Load(runtime::forms::PictureBox& target, const QString& path);
    void Save();
    void Copy();
    void EnableResultActions();

    QWidget& m_window;
    runtime::FormHost& m_host;
    runtime::forms::PictureBox& m_result;
    std::function<QSize()> m_gridSize;
    QAction* m_save = nullptr;
    QAction* m_copy = nullptr;
    // Where the file dialogs start: the folder of the file last opened or saved.
    QString m_lastFolder;
};

} // namespace window
