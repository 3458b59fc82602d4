// The save dialog's filters come from the shared writer's formats, grouped by the kind of file
// their extensions name, so "jpg" and "jpeg" are one filter.
#include "window/SaveResult.h"

#include "pictures/PictureWriter.h"
#include "runtime/forms/Dialogs.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QStringList>
#include <QWidget>

#include <map>

namespace window {

QString SaveFilters()
{
    const QMimeDatabase mimeTypes;
    // Extensions by the kind of file they name, in the order the filters are offered.
    std::map<std::pair<bool, QString>, QStringList> groups;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString extension = QString::fromLatin1(format).toLower();
        if (!pictures::WriteFormat(QStringLiteral("picture.") + extension))
            continue;
        const QMimeType type =
            mimeTypes.mimeTypeForFile(QStringLiteral("picture.") + extension, QMimeDatabase::MatchExtension);
        const QString key = type.isDefault() ? extension : type.name();
        QStringList& extensions = groups[{extension != QLatin1String("png"), key}];
        // The type's own preferred extension first, since the first one is the one added to a bare name.
        if (extension == type.preferredSuffix())
            extensions.prepend(extension);
        else
            extensions.append(extension);
    }
    QStringList filters;
    for (const auto& [key, extensions] : groups) {
        QStringList patterns;
        for (const QString& extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        filters.append(QStringLiteral("%1 画像 (%2)").arg(extensions.front().toUpper(), patterns.join(u' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<QString> AskSavePath(QWidget* parent, std::u16string_view title, QString& folder,
                                   const QString& suggestedName)
{
    const std::optional<std::u16string> chosen =
        runtime::forms::ShowFileDialog(parent, runtime::FileDialogKind::Save, title, folder.toStdU16String(),
                                       SaveFilters().toStdU16String(), suggestedName.toStdU16String());
    if (!chosen)
        return std::nullopt;
    const QString path = QString::fromStdU16String(*chosen);
    folder = QFileInfo(path).absolutePath();
    return path;
}

pictures::Expected<> SavePicture(const QImage& picture, const QString& path)
{
    const QByteArray format = QFileInfo(path).suffix().isEmpty() ? QByteArray("png") : TRY(pictures::WriteFormat(path));
    const QImage opaque = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    return pictures::WritePicture(opaque, path, {.format = format});
}

std::u16string SaveFailureMessage(std::u16string_view what, const QString& path, const pictures::Failure& failure)
{
    std::u16string reason;
    switch (failure.kind) {
    case pictures::FailureKind::UnknownFormat:
        reason = u"拡張子「." + QFileInfo(path).suffix().toStdU16String() +
                 u"」の形式では保存できません。PNG、BMP、JPEG などの拡張子を付けてください。";
        break;
    case pictures::FailureKind::OutOfMemory:
        reason = u"メモリが足りません。";
        break;
    default:
        reason = u"書き込めませんでした。保存先の空き容量と書き込みの許可を確かめてください。";
        break;
    }
    return std::u16string(what) + u"を「" + path.toStdU16String() + u"」に保存できませんでした。\n" + reason;
}

BusyCursor::BusyCursor(Kind kind, const QWidget& window)
{
    // Not while the window is still being made: its Load must run to its end before anything else.
    if (kind == Kind::Waiting && window.isVisible()) {
        // What a dialog left uncovered is painted before the window stops answering for a while.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QGuiApplication::setOverrideCursor(QCursor(kind == Kind::Waiting ? Qt::WaitCursor : Qt::BusyCursor));
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace window
