// The test seam of a window's modal prompts, shared by every host of them: while a script or
// recorder object is alive, prompts answer from it and messages are recorded instead of
// opening a dialog, so that code under test never blocks on one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct InputBoxCall {
    std::u16string Prompt;
    std::u16string Title;
    std::u16string DefaultReply;
};

// While alive, a text prompt opens no dialog: it records its arguments and hands out the queued
// replies in order (nullopt stands for Cancel). Once they run out, every further prompt is
// cancelled. Scripts nest; the newest one answers.
class ScopedInputBoxScript {
public:
    explicit ScopedInputBoxScript(std::vector<std::optional<std::u16string>> replies);
    ~ScopedInputBoxScript();
    ScopedInputBoxScript(const ScopedInputBoxScript&) = delete;
    ScopedInputBoxScript& operator=(const ScopedInputBoxScript&) = delete;

    const std::vector<InputBoxCall>& Calls() const;
    bool HasReplyLeft() const;

    // What a host calls in place of opening the dialog.
    std::optional<std::u16string> Answer(InputBoxCall call);

private:
    std::deque<std::optional<std::u16string>> m_replies;
    std::vector<InputBoxCall> m_calls;
    ScopedInputBoxScript* m_previous;
};

// While alive, a message opens no dialog and its text is recorded instead. Recorders nest; the
// newest one records.
class ScopedMsgBoxRecorder {
public:
    ScopedMsgBoxRecorder();
    ~ScopedMsgBoxRecorder();
    ScopedMsgBoxRecorder(const ScopedMsgBoxRecorder&) = delete;
    ScopedMsgBoxRecorder& operator=(const ScopedMsgBoxRecorder&) = delete;

    const std::vector<std::u16string>& Messages() const;

    // What a host calls in place of showing the message.
    void Record(std::u16string_view message);

private:
    std::vector<std::u16string> m_messages;
    ScopedMsgBoxRecorder* m_previous;
};

// The newest living script or recorder, or null when a real dialog should open.
ScopedInputBoxScript* ActiveInputBoxScript();
ScopedMsgBoxRecorder* ActiveMsgBoxRecorder();

} // namespace runtime
