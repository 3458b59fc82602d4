// The test seam of a window's modal prompts and file dialogs, shared by every host of them: while a script or
// recorder object is alive, prompts answer from it and messages are recorded instead of
// opening a dialog, so that code under test never blocks on one.
#pragma once

#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {

struct InputBoxCall {
    std::u16string Prompt;
    std::u16string Title;
    std::u16string DefaultReply;
};

enum class FileDialogKind { Open, Save };

struct FileDialogCall {
    FileDialogKind Kind;
    std::u16string Title;
    std::u16string Folder;
    std::u16string Filter;
    std::u16string SuggestedName = {};
};

// While alive, the dialog of its kind (a text prompt for InputBoxCall, a file dialog for
// FileDialogCall) opens nothing: it records its arguments and hands out the queued replies in
// order (nullopt stands for Cancel). Once they run out, every further dialog is cancelled.
// Scripts nest; the newest one answers.
template <typename Call>
class ScopedDialogScript {
public:
    explicit ScopedDialogScript(std::vector<std::optional<std::u16string>> replies)
        : m_replies(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end())),
          m_previous(std::exchange(s_active, this))
    {
    }
    ~ScopedDialogScript() { s_active = m_previous; }
    ScopedDialogScript(const ScopedDialogScript&) = delete;
    ScopedDialogScript& operator=(const ScopedDialogScript&) = delete;

    const std::vector<Call>& Calls() const { return m_calls; }
    bool HasReplyLeft() const { return !m_replies.empty(); }

    // What a host calls in place of opening the dialog.
    std::optional<std::u16string> Answer(Call call)
    {
        m_calls.push_back(std::move(call));
        if (m_replies.empty())
            return std::nullopt;
        std::optional<std::u16string> reply = std::move(m_replies.front());
        m_replies.pop_front();
        return reply;
    }

    // The newest living script of this kind, or null when a real dialog should open.
    static ScopedDialogScript* Active() { return s_active; }

private:
    std::deque<std::optional<std::u16string>> m_replies;
    std::vector<Call> m_calls;
    ScopedDialogScript* m_previous;
    inline static ScopedDialogScript* s_active = nullptr;
};

using ScopedInputBoxScript = ScopedDialogScript<InputBoxCall>;
using ScopedFileDialogScript = ScopedDialogScript<FileDialogCall>;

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
inline ScopedInputBoxScript* ActiveInputBoxScript()
{
    return ScopedInputBoxScript::Active();
}
inline ScopedFileDialogScript* ActiveFileDialogScript()
{
    return ScopedFileDialogScript::Active();
}
ScopedMsgBoxRecorder* ActiveMsgBoxRecorder();

} // namespace runtime
