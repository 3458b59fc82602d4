// What a person can do with the main window's picture areas beyond the design, all of it in
// context menus, shortcuts, drops, tooltips and a separate viewer window: open, drop or paste an
// own picture into either source area, fit it whole or covering, swap the sources, and save,
// copy or view the result, as shown or at the full size of the originals. No control is added or
// moved.
#pragma once

#include "blend/BlendRun.h"
#include "engine/Executor.h"
#include "pictures/PictureReader.h"
#include "runtime/FormHost.h"
#include "runtime/forms/Picture.h"
#include "runtime/forms/PictureBox.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QThread;

namespace window {

class BusyCursor;

class PictureAreaActions : public QObject {
    Q_OBJECT

public:
    // `gridSize` gives the extent every blend runs on, which an own picture is fitted to; it is
    // asked each time, since the window fixes it only when it loads. Messages go to `host`.
    // Full-size runs go on `executor` and are held to `limits`, as the tool's are.
    PictureAreaActions(QWidget& window, runtime::FormHost& host, runtime::forms::PictureBox& first,
                       runtime::forms::PictureBox& second, runtime::forms::PictureBox& result,
                       std::function<QSize()> gridSize, engine::Executor& executor, const pictures::ReadLimits& limits);
    // Waits for a full-size run under way, which holds pictures of its own.
    ~PictureAreaActions() override;

    // Loads an own picture file into a source area, upright, fitted as the area's choice says;
    // false, after a message, when it cannot be loaded, and the area keeps what it showed.
    bool Load(runtime::forms::PictureBox& target, const QString& path);
    // A sample the window loaded into a source area: its own original, shown as it is.
    void SampleShown(runtime::forms::PictureBox& target, const QImage& sample);
    // A blend run put its result into the result area: remembers the two originals with it.
    void ResultMade(const blend::BlendOutcome& outcome);

    // The original behind a source area: the picture as loaded, upright, at its own size.
    QImage OriginalOf(const runtime::forms::PictureBox& source) const;
    // Whether a full-size run is under way.
    bool IsWorking() const { return m_job != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A full-size run has ended: its result was saved or shown, or a message said why not.
    void FullSizeFinished();

private:
    struct Source {
        runtime::forms::PictureBox* Area = nullptr;
        QImage Original = {};
        // Own pictures are fitted to the area; samples are shown as they are.
        bool Fitted = false;
        runtime::forms::Fit Fit = runtime::forms::Fit::Cover;
        QAction* Cover = nullptr;
        QAction* Contain = nullptr;
    };
    struct RememberedRun {
        QImage Base;
        QImage Top;
        runtime::forms::Fit TopFit;
        blend::BlendOutcome Outcome;
    };

    void AddSourceActions(Source& source);
    QAction* AddAction(runtime::forms::PictureBox& area, const QString& text, const QKeySequence& shortcut);
    Source& SourceOf(const runtime::forms::PictureBox& area);
    // The source area with the keyboard focus, or the left one when neither has it.
    Source& FocusedSource();

    void Open();
    void Paste();
    void Swap();
    void SetFit(Source& source, runtime::forms::Fit fit);
    // Puts a new original into the source area, fitted when `fitted`; false after a message.
    bool ShowOriginal(Source& source, const QImage& original, bool fitted, const std::u16string& what);
    void Save();
    void Copy();
    void SaveFullSize();
    void ShowFullSize();
    // Starts the full-size run in the background, saving its result to `savePath` when one is
    // given and showing it in a viewer otherwise.
    void StartFullSize(const std::optional<QString>& savePath);
    bool RefuseBeyondLimit();
    void ResultChanged();

    QWidget& m_window;
    runtime::FormHost& m_host;
    std::array<Source, 2> m_sources;
    runtime::forms::PictureBox& m_result;
    std::function<QSize()> m_gridSize;
    engine::Executor& m_executor;
    pictures::ReadLimits m_limits;
    QString m_resultHelp;
    std::optional<RememberedRun> m_run;
    QAction* m_save = nullptr;
    QAction* m_saveFullSize = nullptr;
    QAction* m_showFullSize = nullptr;
    QAction* m_copy = nullptr;
    QThread* m_job = nullptr;
    std::unique_ptr<BusyCursor> m_busy;
    // Where the file dialogs start: the folder of the file last opened or saved.
    QString m_lastFolder;
};

} // namespace window
