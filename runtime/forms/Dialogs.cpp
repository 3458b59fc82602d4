// The text prompt and the message box, each with its scripting seam for tests.
#include "runtime/forms/Dialogs.h"

#include "runtime/forms/QtText.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>

#include <utility>

namespace runtime::forms {

namespace {

ScopedInputBoxScript* activeInputBoxScript = nullptr;
ScopedMsgBoxRecorder* activeMsgBoxRecorder = nullptr;

} // namespace

std::optional<std::u16string> InputBox(QWidget* parent, std::u16string_view prompt, std::u16string_view title,
                                       std::u16string_view defaultReply)
{
    if (activeInputBoxScript != nullptr) {
        return activeInputBoxScript->Answer({std::u16string(prompt), std::u16string(title), std::u16string(defaultReply)});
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
    if (activeMsgBoxRecorder != nullptr) {
        activeMsgBoxRecorder->m_messages.emplace_back(message);
        return;
    }
    // Every message of the program reports something that did not work, hence the warning icon.
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), ToQString(message), QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

ScopedInputBoxScript::ScopedInputBoxScript(std::vector<std::optional<std::u16string>> replies)
    : m_replies(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()))
    , m_previous(std::exchange(activeInputBoxScript, this))
{
}

ScopedInputBoxScript::~ScopedInputBoxScript()
{
    activeInputBoxScript = m_previous;
}

const std::vector<InputBoxCall>& ScopedInputBoxScript::Calls() const
{
    return m_calls;
}

std::optional<std::u16string> ScopedInputBoxScript::Answer(InputBoxCall call)
{
    m_calls.push_back(std::move(call));
    if (m_replies.empty()) {
        return std::nullopt;
    }
    std::optional<std::u16string> reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

ScopedMsgBoxRecorder::ScopedMsgBoxRecorder()
    : m_previous(std::exchange(activeMsgBoxRecorder, this))
{
}

ScopedMsgBoxRecorder::~ScopedMsgBoxRecorder()
{
    activeMsgBoxRecorder = m_previous;
}

const std::vector<std::u16string>& ScopedMsgBoxRecorder::Messages() const
{
    return m_messages;
}

} // namespace runtime::forms
