// The message recorder, standing in while it lives.
#include "runtime/DialogScript.h"

#include <utility>

namespace runtime {

namespace {

// The newest living recorder, or null; each recorder keeps the one it displaced in m_previous, so
// living recorders form a stack.
ScopedMsgBoxRecorder* activeMsgBoxRecorder = nullptr;

} // namespace

ScopedMsgBoxRecorder* ActiveMsgBoxRecorder()
{
    return activeMsgBoxRecorder;
}

ScopedMsgBoxRecorder::ScopedMsgBoxRecorder() : m_previous(std::exchange(activeMsgBoxRecorder, this))
{
}

// Restores the displaced recorder, which keeps nesting right when recorders end in reverse order
// of creation, as scoped objects do.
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
    // Copies the view into an owned string, so the record outlives the caller's buffer.
    m_messages.emplace_back(message);
}

} // namespace runtime
