// The text prompt, the message box and the file dialogs, each giving way to its scripting seam
// while one is alive.
#include "runtime/forms/Dialogs.h"

#include "runtime/forms/App.h"
#include "runtime/forms/QtText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

namespace runtime::forms {

std::optional<std::u16string> InputBox(QWidget* parent, std::u16string_view prompt, std::u16string_view title,
                                       std::u16string_view defaultReply)
{
    if (ScopedInputBoxScript* script = ActiveInputBoxScript()) {
        return script->Answer({std::u16string(prompt), std::u16string(title), std::u16string(defaultReply)});
    }
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQString(title));
    dialog.setLabelText(ToQString(prompt));
    dialog.setTextValue(ToQString(defaultReply));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue().toStdU16String();
}

void MsgBox(QWidget* parent, std::u16string_view message)
{
    if (ScopedMsgBoxRecorder* recorder = ActiveMsgBoxRecorder()) {
        recorder->Record(message);
        return;
    }
    // Every message of the program reports something that did not work, hence the warning icon.
    QMessageBox box(QMessageBox::Warning, ToQString(App::Title()), ToQString(message), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {

// "png" of "PNG (*.png *.PNG)": the first extension a filter names, or nothing for "*".
QString FirstExtension(const QString& filter)
{
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    if (star < 0)
        return {};
    const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star);
    return filter.mid(star + 2, end < 0 ? -1 : end - star - 2);
}

// The chosen path, with the chosen filter's extension when its name has none.
std::u16string WithExtension(const QString& path, const QString& filter)
{
    const QString extension = FirstExtension(filter);
    if (!QFileInfo(path).suffix().isEmpty() || extension.isEmpty())
        return path.toStdU16String();
    return (path + u'.' + extension).toStdU16String();
}

// Qt's file dialog; saving, it takes the extension of the filter chosen when it is accepted, so
// that a name typed without one gets it, and the question about replacing a file names the right one.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        if (acceptMode() == QFileDialog::AcceptSave)
            setDefaultSuffix(FirstExtension(selectedNameFilter()));
        QFileDialog::accept();
    }
};

} // namespace

std::optional<std::u16string> ShowFileDialog(QWidget* parent, FileDialogKind kind, std::u16string_view title,
                                             std::u16string_view folder, std::u16string_view filter,
                                             std::u16string_view suggestedName)
{
    const QStringList filters = ToQString(filter).split(QStringLiteral(";;"));
    if (ScopedFileDialogScript* script = ActiveFileDialogScript()) {
        std::optional<std::u16string> answer = script->Answer({kind, std::u16string(title), std::u16string(folder),
                                                               std::u16string(filter), std::u16string(suggestedName)});
        if (answer && kind == FileDialogKind::Save)
            answer = WithExtension(ToQString(*answer), filters.front());
        return answer;
    }
    FileDialog dialog(parent, ToQString(title), ToQString(folder), ToQString(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (kind == FileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!suggestedName.empty())
            dialog.selectFile(ToQString(suggestedName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    if (kind == FileDialogKind::Save)
        return WithExtension(dialog.selectedFiles().front(), dialog.selectedNameFilter());
    return dialog.selectedFiles().front().toStdU16String();
}

} // namespace runtime::forms
