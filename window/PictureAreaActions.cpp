// Open, drop, paste, fit, swap, save, copy and the full-size result on the picture areas,
// through the forms layer's dialogs, the shared picture reader and writer, and the engine.
#include "window/PictureAreaActions.h"

#include "window/FullSizeBlend.h"
#include "window/FullSizeViewer.h"
#include "window/PictureLoadMessage.h"
#include "window/RunDescription.h"
#include "window/SaveResult.h"

#include "runtime/forms/Dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <QThread>

#include <utility>

namespace window {

using runtime::forms::Fit;
using runtime::forms::PictureBox;

namespace {

// "画像ファイル (*.bmp *.png ...)" for the formats Qt reads, then every file.
QString OpenFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return QStringLiteral("画像ファイル (%1);;すべてのファイル (*)").arg(patterns.join(u' '));
}

QRgb BackgroundColour()
{
    // The areas' back colour as an opaque QRgb; flattening and fitting both use it, so padding and
    // transparent parts match an empty area.
    return qRgb(PictureBox::BackColor.rgbRed, PictureBox::BackColor.rgbGreen, PictureBox::BackColor.rgbBlue);
}

// The picture as the areas show it: transparent parts over the areas' background. A null image
// when the memory for it cannot be had.
QImage Flattened(const QImage& picture)
{
    // A picture without alpha needs only conversion to the opaque 32-bit format.
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage flat(picture.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return flat;
    flat.fill(BackgroundColour());
    QPainter painter(&flat);
    // Drawn over the filled background, so a half-transparent pixel comes out mixed with the back
    // colour and a fully transparent one as the back colour.
    painter.drawImage(0, 0, picture);
    return flat;
}

std::u16string SizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdU16String();
}

// Filled by the worker thread and read by the finished handler; shared by both, it lives until the
// last of them lets it go. Saved stays a success when nothing is saved.
struct FullSizeOutcome {
    pictures::Expected<QImage> Blended = QImage();
    pictures::Expected<> Saved = {};
};

} // namespace

// m_resultHelp keeps the result area's tooltip as it is when this object is made, so a run's time
// can be put in front of it and later taken away.
PictureAreaActions::PictureAreaActions(QWidget& window, runtime::FormHost& host, PictureBox& first, PictureBox& second,
                                       PictureBox& result, std::function<QSize()> gridSize, engine::Executor& executor,
                                       const pictures::ReadLimits& limits)
    : QObject(&window), m_window(window), m_host(host), m_sources{Source{.Area = &first}, Source{.Area = &second}},
      m_result(result), m_gridSize(std::move(gridSize)), m_executor(executor), m_limits(limits),
      m_resultHelp(result.toolTip()), m_lastFolder(QDir::homePath())
{
    // Shared by both source areas; each acts on the area with the focus (a click, even with the
    // right button, gives it), or on the left one.
    QAction* open = AddAction(first, QStringLiteral("画像を開く..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    // One action in both menus: one shortcut, and the area it acts on is decided when it fires.
    second.addAction(open);
    connect(open, &QAction::triggered, this, &PictureAreaActions::Open);
    QAction* paste = AddAction(first, QStringLiteral("貼り付け"), QKeySequence(Qt::CTRL | Qt::Key_V));
    second.addAction(paste);
    connect(paste, &QAction::triggered, this, &PictureAreaActions::Paste);
    for (Source& source : m_sources)
        AddSourceActions(source);
    QAction* swap = AddAction(first, QStringLiteral("左右を入れ替え"), {});
    second.addAction(swap);
    connect(swap, &QAction::triggered, this, &PictureAreaActions::Swap);

    m_save = AddAction(result, QStringLiteral("名前を付けて保存..."), QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_save, &QAction::triggered, this, &PictureAreaActions::Save);
    m_saveFullSize =
        AddAction(result, QStringLiteral("元の大きさで保存..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(m_saveFullSize, &QAction::triggered, this, &PictureAreaActions::SaveFullSize);
    m_showFullSize = AddAction(result, QStringLiteral("元の大きさで表示"), {});
    connect(m_showFullSize, &QAction::triggered, this, &PictureAreaActions::ShowFullSize);
    m_copy = AddAction(result, QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(m_copy, &QAction::triggered, this, &PictureAreaActions::Copy);
    // A double click opens the viewer only when the menu entry could, under the conditions
    // ResultChanged sets.
    connect(&result, &PictureBox::DoubleClicked, this, [this] {
        if (m_showFullSize->isEnabled())
            ShowFullSize();
    });
    connect(&result, &PictureBox::PictureChanged, this, &PictureAreaActions::ResultChanged);
    ResultChanged();
}

PictureAreaActions::~PictureAreaActions()
{
    // A full-size run still going is waited for before its thread is deleted.
    if (m_job != nullptr) {
        m_job->wait();
        delete m_job;
    }
}

void PictureAreaActions::AddSourceActions(Source& source)
{
    // An action group is exclusive by default, so checking one choice unchecks the other.
    auto* fits = new QActionGroup(source.Area);
    source.Cover = AddAction(*source.Area, QStringLiteral("領域を埋める"), {});
    source.Contain = AddAction(*source.Area, QStringLiteral("全体を表示"), {});
    for (QAction* choice : {source.Cover, source.Contain}) {
        choice->setCheckable(true);
        fits->addAction(choice);
    }
    source.Cover->setChecked(true);
    // The lambdas hold a reference into m_sources, a fixed array member, so it stays valid for
    // this object's life.
    connect(source.Cover, &QAction::triggered, this, [this, &source] { SetFit(source, Fit::Cover); });
    connect(source.Contain, &QAction::triggered, this, [this, &source] { SetFit(source, Fit::Contain); });
    // The menu's entries act on the area with the focus, so the area a menu opens on takes it.
    source.Area->installEventFilter(this);
    source.Area->setAcceptDrops(true);
    // A dropped file goes to the area it is dropped on, whatever has the focus.
    connect(source.Area, &PictureBox::FileDropped, this,
            [this, &source](const QString& path) { Load(*source.Area, path); });
}

bool PictureAreaActions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu) {
        for (Source& source : m_sources) {
            if (source.Area == watched)
                source.Area->setFocus(Qt::PopupFocusReason);
        }
    }
    return QObject::eventFilter(watched, event);
}

// The action is in the area's context menu, and its shortcut works wherever the focus is in the window.
QAction* PictureAreaActions::AddAction(PictureBox& area, const QString& text, const QKeySequence& shortcut)
{
    auto* action = new QAction(text, &area);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    area.addAction(action);
    return action;
}

PictureAreaActions::Source& PictureAreaActions::SourceOf(const PictureBox& area)
{
    return m_sources[1].Area == &area ? m_sources[1] : m_sources[0];
}

PictureAreaActions::Source& PictureAreaActions::FocusedSource()
{
    // The left area unless the right one has the focus, also when the focus is on a button.
    return m_sources[1].Area->hasFocus() ? m_sources[1] : m_sources[0];
}

QImage PictureAreaActions::OriginalOf(const PictureBox& source) const
{
    const Source& kept = m_sources[1].Area == &source ? m_sources[1] : m_sources[0];
    // An area whose picture never loaded shows its background, which is then its original.
    return kept.Original.isNull() ? kept.Area->ShownImage() : kept.Original;
}

void PictureAreaActions::Open()
{
    // Taken before the dialog opens, while the focus is still in this window.
    Source& target = FocusedSource();
    const std::optional<std::u16string> chosen =
        runtime::forms::ShowFileDialog(&m_window, runtime::FileDialogKind::Open, u"画像を開く",
                                       m_lastFolder.toStdU16String(), OpenFilter().toStdU16String());
    if (!chosen)
        return;
    const QString path = QString::fromStdU16String(*chosen);
    m_lastFolder = QFileInfo(path).absolutePath();
    Load(*target.Area, path);
}

bool PictureAreaActions::Load(PictureBox& target, const QString& path)
{
    pictures::Expected<QImage> picture = QImage();
    {
        const BusyCursor busy(BusyCursor::Kind::Waiting, m_window);
        // Read under the wait cursor, which the block ends before any message shows.
        picture = pictures::ReadPicture(path, m_limits, pictures::Orientation::Upright);
    }
    if (!picture) {
        m_host.MsgBox(PictureLoadMessage(u"画像", path.toStdU16String(), picture.error()));
        return false;
    }
    return ShowOriginal(SourceOf(target), *picture, true, u"画像「" + path.toStdU16String() + u"」");
}

void PictureAreaActions::SampleShown(PictureBox& target, const QImage& sample)
{
    Source& source = SourceOf(target);
    // A sample is kept as shown, unfitted, so a fit choice leaves it alone and a swap shows it at
    // its natural size.
    source.Original = sample;
    source.Fitted = false;
}

void PictureAreaActions::Paste()
{
    const QImage pasted = QGuiApplication::clipboard()->image();
    if (pasted.isNull())
        return;
    // Checked before any copy is made: an 8000×6000 paste under a 40000000-pixel limit is refused
    // with both numbers in the message.
    if (!FitsLimit(pasted.size(), m_limits)) {
        m_host.MsgBox(u"貼り付ける画像（" + SizeText(pasted.size()) + u"）が大きすぎます（上限 " +
                      QString::number(m_limits.maxPixels).toStdU16String() + u" 画素）。");
        return;
    }
    ShowOriginal(FocusedSource(), pasted, true, u"貼り付けた画像");
}

bool PictureAreaActions::ShowOriginal(Source& source, const QImage& original, bool fitted, const std::u16string& what)
{
    const BusyCursor busy(BusyCursor::Kind::Waiting, m_window);
    const QImage flat = Flattened(original);
    // Fitted pictures are scaled or padded to the grid's size, MaxX+1 by MaxY+1 in the window,
    // with the area's fit; unfitted ones are shown as they are.
    const QImage shown = flat.isNull() || !fitted
                             ? flat
                             : runtime::forms::FitPicture(flat, m_gridSize(), BackgroundColour(), source.Fit);
    if (shown.isNull() || !source.Area->SetPicture(runtime::forms::Picture(shown))) {
        m_host.MsgBox(what + u"を表示できませんでした（メモリが足りません）。");
        return false;
    }
    // Original and Fitted change only after the area took the picture, so a failure leaves the
    // area and its state as they were.
    source.Original = flat;
    source.Fitted = fitted;
    return true;
}

void PictureAreaActions::SetFit(Source& source, Fit fit)
{
    // The choice is always stored; only a fitted original is shown again with it.
    source.Fit = fit;
    if (source.Fitted)
        ShowOriginal(source, source.Original, true, u"画像");
}

// Both sources change sides with their originals and their fit choices.
void PictureAreaActions::Swap()
{
    Source& left = m_sources[0];
    Source& right = m_sources[1];
    // Both originals and the left fitted flag are read first, since the first ShowOriginal
    // overwrites the left source's.
    const QImage leftOriginal = OriginalOf(*left.Area);
    const QImage rightOriginal = OriginalOf(*right.Area);
    const bool leftFitted = left.Fitted;
    const Fit leftFit = left.Fit;
    // Fits are swapped before showing, so each picture is refitted with the choice that moves with
    // it.
    left.Fit = right.Fit;
    right.Fit = leftFit;
    ShowOriginal(left, rightOriginal, right.Fitted, u"右の画像");
    ShowOriginal(right, leftOriginal, leftFitted, u"左の画像");
    // setChecked from code does not trigger the action, so only the check marks change here.
    for (Source* source : {&left, &right})
        (source->Fit == Fit::Cover ? source->Cover : source->Contain)->setChecked(true);
}

void PictureAreaActions::ResultMade(const blend::BlendOutcome& outcome)
{
    // The originals and the right area's fit are taken as they are now, so later changes to the
    // areas do not alter the full-size result of this run.
    m_run = RememberedRun{OriginalOf(*m_sources[0].Area), OriginalOf(*m_sources[1].Area), m_sources[1].Fit, outcome};
    m_result.setToolTip(RunTimeText(outcome) + u'\n' + m_resultHelp);
    ResultChanged();
}

void PictureAreaActions::Save()
{
    // A name from the run's rule and strength, or result.png when none is remembered.
    const QString name =
        m_run ? ResultFileName(m_run->Outcome.Rule, m_run->Outcome.Strength) : QStringLiteral("result.png");
    const std::optional<QString> path = AskSavePath(&m_window, u"名前を付けて保存", m_lastFolder, name);
    if (!path)
        return;
    // Saves the result as shown, at the grid's size; the full-size save is SaveFullSize.
    const pictures::Expected<> written = SavePicture(m_result.ShownImage(), *path);
    if (!written)
        m_host.MsgBox(SaveFailureMessage(u"結果の画像", *path, written.error()));
}

void PictureAreaActions::Copy()
{
    QGuiApplication::clipboard()->setImage(m_result.ShownImage());
}

// One message, naming the size, before anything is asked or allocated.
bool PictureAreaActions::RefuseBeyondLimit()
{
    // The full-size result has the left original's size, so that size is checked; callers make
    // sure m_run is set.
    if (FitsLimit(m_run->Base.size(), m_limits))
        return false;
    m_host.MsgBox(u"元の大きさの結果（" + SizeText(m_run->Base.size()) + u"）は画素数の上限（" +
                  QString::number(m_limits.maxPixels).toStdU16String() + u" 画素）を超えるため、作れません。");
    return true;
}

void PictureAreaActions::SaveFullSize()
{
    if (!m_run || IsWorking() || RefuseBeyondLimit())
        return;
    const std::optional<QString> path = AskSavePath(&m_window, u"元の大きさで保存", m_lastFolder,
                                                    ResultFileName(m_run->Outcome.Rule, m_run->Outcome.Strength));
    if (path)
        StartFullSize(path);
}

void PictureAreaActions::ShowFullSize()
{
    if (!m_run || IsWorking() || RefuseBeyondLimit())
        return;
    StartFullSize(std::nullopt);
}

void PictureAreaActions::StartFullSize(const std::optional<QString>& savePath)
{
    // A copy, so the job and its handler do not depend on m_run, which a cleared result resets.
    const RememberedRun run = *m_run;
    const FullSizeRun request{run.Base, run.Top, run.TopFit, run.Outcome.Rule, run.Outcome.Strength};
    auto outcome = std::make_shared<FullSizeOutcome>();
    // The worker holds copies, except the executor, and touches no widget; a save, if asked for,
    // also happens on it.
    m_job = QThread::create([outcome, request, savePath, &executor = m_executor, limits = m_limits] {
        outcome->Blended = BlendFullSize(executor, request, limits, BackgroundColour());
        if (outcome->Blended && savePath)
            outcome->Saved = SavePicture(*outcome->Blended, *savePath);
    });
    connect(m_job, &QThread::finished, this, [this, outcome, savePath, run] {
        // The handler runs on this object's thread; wait makes sure the worker thread has ended
        // before it is deleted.
        m_job->wait();
        delete std::exchange(m_job, nullptr);
        m_busy.reset();
        ResultChanged();
        if (!outcome->Blended) {
            // TooLarge and any other failure, which BlendFullSize gives only as OutOfMemory, get
            // different messages.
            m_host.MsgBox(outcome->Blended.error().kind == pictures::FailureKind::TooLarge
                              ? u"元の大きさの結果（" + SizeText(run.Base.size()) + u"）は大きすぎるため、作れません。"
                              : u"メモリが足りないため、元の大きさの結果（" + SizeText(run.Base.size()) +
                                    u"）を作れません。");
        } else if (savePath && !outcome->Saved) {
            m_host.MsgBox(SaveFailureMessage(u"元の大きさの結果", *savePath, outcome->Saved.error()));
        } else if (!savePath) {
            // The viewer takes the blended picture; it is a window over the main one and deletes
            // itself when closed.
            auto* viewer = new FullSizeViewer(m_window, *std::move(outcome->Blended),
                                              RunTitle(run.Outcome.Rule, run.Outcome.Strength),
                                              ResultFileName(run.Outcome.Rule, run.Outcome.Strength), m_lastFolder);
            viewer->show();
        }
        // Emitted after every run, whether it failed, saved or showed.
        emit FullSizeFinished();
    });
    // The window goes on answering; only the full-size entries wait for this run to end.
    m_busy = std::make_unique<BusyCursor>(BusyCursor::Kind::Working, m_window);
    ResultChanged();
    // Started only after the finished connection is made, so its end is never missed.
    m_job->start();
}

// Nothing to keep while the result area is empty; a cleared result forgets its run.
void PictureAreaActions::ResultChanged()
{
    if (m_result.IsEmpty() && m_run) {
        m_run.reset();
        m_result.setToolTip(m_resultHelp);
    }
    const bool hasResult = !m_result.IsEmpty();
    m_save->setEnabled(hasResult);
    m_copy->setEnabled(hasResult);
    // The full-size entries also need a remembered run and no job running.
    m_saveFullSize->setEnabled(hasResult && m_run && !IsWorking());
    m_showFullSize->setEnabled(hasResult && m_run && !IsWorking());
}

} // namespace window
