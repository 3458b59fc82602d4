// The prompt script and the message recorder, each standing in while it lives.
#include "runtime/DialogScript.h"

#include <iterator>
#include <utility>

namespace runtime {

namespace {

ScopedInputBoxScript* activeInputBoxScript = nullptr;
ScopedMsgBoxRecorder* activeMsgBoxRecorder = nullptr;

} // namespace

ScopedInputBoxScript* ActiveInputBoxScript()
{
    return activeInputBoxScript;
}

ScopedMsgBoxRecorder* ActiveMsgBoxRecorder()
{
    return activeMsgBoxRecorder;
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

bool ScopedInputBoxScript::HasReplyLeft() const
{
    return !m_replies.empty();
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

void ScopedMsgBoxRecorder::Record(std::u16string_view message)
{
    m_messages.emplace_back(message);
}

} // namespace runtime
