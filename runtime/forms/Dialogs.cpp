// The text prompt and the message box, each giving way to its scripting seam while one is alive.
#include "runtime/forms/Dialogs.h"

#include "runtime/DialogScript.h"
#include "runtime/forms/QtText.h"

#include <QCoreApplication>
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
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), ToQString(message), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace runtime::forms
