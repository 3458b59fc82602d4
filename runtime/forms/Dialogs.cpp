// The text prompt, the message box and the file dialogs, each giving way to its scripting seam
// while one is alive.
#include "runtime/forms/Dialogs.h"

#include "runtime/forms/App.h"
#include "runtime/forms/QtText.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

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

std::optional<std::u16string> ShowFileDialog(QWidget* parent, FileDialogKind kind, std::u16string_view title,
                                             std::u16string_view folder, std::u16string_view filter)
{
    if (ScopedFileDialogScript* script = ActiveFileDialogScript()) {
        return script->Answer({kind, std::u16string(title), std::u16string(folder), std::u16string(filter)});
    }
    QFileDialog dialog(parent, ToQString(title), ToQString(folder), ToQString(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (kind == FileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdU16String();
}

} // namespace runtime::forms
