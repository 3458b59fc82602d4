// Open, drop, save and copy on the picture areas, through the forms layer's dialogs and the
// shared picture reader and writer.
#include "window/PictureAreaActions.h"

#include "window/PictureLoadMessage.h"

#include "pictures/PictureWriter.h"
#include "runtime/forms/Dialogs.h"
#include "runtime/forms/Picture.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>

#include <optional>
#include <variant>

namespace window {

using runtime::forms::PictureBox;

namespace {

// "画像ファイル (*.bmp *.png ...)" for the formats Qt reads or writes, then every file.
QString FileFilter(const QList<QByteArray>& formats)
{
    QStringList patterns;
    for (const QByteArray& format : formats)
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return QStringLiteral("画像ファイル (%1);;すべてのファイル (*)").arg(patterns.join(u' '));
}

QRgb BackgroundColour()
{
    return qRgb(PictureBox::BackColor.rgbRed, PictureBox::BackColor.rgbGreen, PictureBox::BackColor.rgbBlue);
}

} // namespace

PictureAreaActions::PictureAreaActions(QWidget& window, runtime::FormHost& host, PictureBox& first, PictureBox& second,
                                       PictureBox& result, std::function<QSize()> gridSize)
    : QObject(&window), m_window(window), m_host(host), m_result(result), m_gridSize(std::move(gridSize)),
      m_lastFolder(QDir::homePath())
{
    AddSourceActions(first);
    AddSourceActions(second);
    m_save = AddAction(result, QStringLiteral("名前を付けて保存..."), QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_save, &QAction::triggered, this, &PictureAreaActions::Save);
    m_copy = AddAction(result, QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(m_copy, &QAction::triggered, this, &PictureAreaActions::Copy);
    connect(&result, &PictureBox::PictureChanged, this, &PictureAreaActions::EnableResultActions);
    EnableResultActions();
}

void PictureAreaActions::AddSourceActions(PictureBox& source)
{
    QAction* open = AddAction(source, QStringLiteral("画像を開く..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, [this, &source] { Open(source); });
    source.setAcceptDrops(true);
    connect(&source, &PictureBox::FileDropped, this, [this, &source](const QString& path) { Load(source, path); });
}

// The action is in the area's context menu, and its shortcut works while the area has the focus.
QAction* PictureAreaActions::AddAction(PictureBox& area, const QString& text, const QKeySequence& shortcut)
{
    auto* action = new QAction(text, &area);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    area.addAction(action);
    return action;
}

void PictureAreaActions::Open(PictureBox& target)
{
    const std::optional<std::u16string> chosen = runtime::forms::ShowFileDialog(
        &m_window, runtime::FileDialogKind::Open, u"画像を開く", m_lastFolder.toStdU16String(),
        FileFilter(QImageReader::supportedImageFormats()).toStdU16String());
    if (!chosen)
        return;
    const QString path = QString::fromStdU16String(*chosen);
    m_lastFolder = QFileInfo(path).absolutePath();
    Load(target, path);
}

void PictureAreaActions::Load(PictureBox& target, const QString& path)
{
    const runtime::forms::LoadPictureResult result =
        runtime::forms::LoadFittedPicture(path.toStdU16String(), m_gridSize(), BackgroundColour());
    if (!result) {
        m_host.MsgBox(PictureLoadMessage(u"画像", path.toStdU16String(), result.error()));
        return;
    }
    if (!target.SetPicture(*result))
        m_host.MsgBox(u"画像「" + path.toStdU16String() + u"」を表示できませんでした（メモリが足りません）。");
}

void PictureAreaActions::Save()
{
    const std::optional<std::u16string> chosen = runtime::forms::ShowFileDialog(
        &m_window, runtime::FileDialogKind::Save, u"名前を付けて保存", m_lastFolder.toStdU16String(),
        FileFilter(QImageWriter::supportedImageFormats()).toStdU16String());
    if (!chosen)
        return;
    const QString path = QString::fromStdU16String(*chosen);
    m_lastFolder = QFileInfo(path).absolutePath();
    // A name without an extension names no format; PNG keeps every pixel as it is.
    const pictures::Expected<QByteArray> format =
        QFileInfo(path).suffix().isEmpty() ? QByteArray("png") : pictures::WriteFormat(path);
    const pictures::Expected<> written = format.and_then([&](const QByteArray& chosen) {
        return pictures::WritePicture(m_result.ShownImage(), path, {.format = chosen});
    });
    if (!written) {
        m_host.MsgBox(u"結果の画像を「" + path.toStdU16String() + u"」に保存できませんでした。\n" +
                      written.error().message.toStdU16String());
    }
}

void PictureAreaActions::Copy()
{
    QGuiApplication::clipboard()->setImage(m_result.ShownImage());
}

// Nothing to keep while the result area is empty.
void PictureAreaActions::EnableResultActions()
{
    m_save->setEnabled(!m_result.IsEmpty());
    m_copy->setEnabled(!m_result.IsEmpty());
}

} // namespace window
