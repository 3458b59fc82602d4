// The modal prompts of a form: a one-line text prompt with OK and Cancel, and a short message.
// While a script or recorder object is alive they answer from it instead of opening a dialog,
// so that code under test never blocks on one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace runtime::forms {

// The reply the user confirmed with OK (which may be empty), or nullopt for Cancel or a closed
// dialog. Modal: the rest of the program takes no input until it is answered.
std::optional<std::u16string> InputBox(QWidget* parent, std::u16string_view prompt, std::u16string_view title,
                                       std::u16string_view defaultReply);

// Shows the text as it stands, with an OK button, and returns when it is dismissed.
void MsgBox(QWidget* parent, std::u16string_view message);

struct InputBoxCall {
    std::u16string Prompt;
    std::u16string Title;
    std::u16string DefaultReply;
};

// While alive, InputBox opens no dialog: it records its arguments and hands out the queued
// replies in order (nullopt stands for Cancel). Once they run out, every further prompt is cancelled.
// Scripts nest; the newest one answers.
class ScopedInputBoxScript {
public:
    explicit ScopedInputBoxScript(std::vector<std::optional<std::u16string>> replies);
    ~ScopedInputBoxScript();
    ScopedInputBoxScript(const ScopedInputBoxScript&) = delete;
    ScopedInputBoxScript& operator=(const ScopedInputBoxScript&) = delete;

    const std::vector<InputBoxCall>& Calls() const;

private:
    friend std::optional<std::u16string> InputBox(QWidget*, std::u16string_view, std::u16string_view,
                                                  std::u16string_view);

    std::optional<std::u16string> Answer(InputBoxCall call);

    std::deque<std::optional<std::u16string>> m_replies;
    std::vector<InputBoxCall> m_calls;
    ScopedInputBoxScript* m_previous;
};

// While alive, MsgBox opens no dialog and records its text instead. Recorders nest; the newest one records.
class ScopedMsgBoxRecorder {
public:
    ScopedMsgBoxRecorder();
    ~ScopedMsgBoxRecorder();
    ScopedMsgBoxRecorder(const ScopedMsgBoxRecorder&) = delete;
    ScopedMsgBoxRecorder& operator=(const ScopedMsgBoxRecorder&) = delete;

    const std::vector<std::u16string>& Messages() const;

private:
    friend void MsgBox(QWidget*, std::u16string_view);

    std::vector<std::u16string> m_messages;
    ScopedMsgBoxRecorder* m_previous;
};

} // namespace runtime::forms
