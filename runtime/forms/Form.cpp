// The form: a plain top-level widget with a Load step before its first show.
#include "runtime/forms/Form.h"

#include "runtime/forms/Dialogs.h"
#include "runtime/forms/QtText.h"

#include <QTimer>

#include <utility>

namespace runtime::forms {

Form::Form(TwipSize clientArea)
{
    resize(TwipsToPixels(clientArea));
    // Controls keep their places, so a smaller window would hide some of them.
    setMinimumSize(size());
}

std::u16string Form::Caption() const
{
    return windowTitle().toStdU16String();
}

void Form::SetCaption(std::u16string_view caption)
{
    setWindowTitle(ToQString(caption));
}

std::optional<std::u16string> Form::InputBox(std::u16string_view prompt, std::u16string_view title,
                                             std::u16string_view defaultReply)
{
    return forms::InputBox(this, prompt, title, defaultReply);
}

void Form::MsgBox(std::u16string_view message)
{
    if (isVisible()) {
        forms::MsgBox(this, message);
        return;
    }
    // Queued, so it runs once the show under way has put the form on the screen; it goes with
    // the form if that is destroyed first.
    if (m_waitingMessages.empty())
        QTimer::singleShot(0, this, &Form::ShowWaitingMessages);
    m_waitingMessages.emplace_back(message);
}

void Form::ShowWaitingMessages()
{
    std::u16string joined;
    for (const std::u16string& message : std::exchange(m_waitingMessages, {}))
        joined += (joined.empty() ? u"" : u"\n") + message;
    forms::MsgBox(this, joined);
}

void Form::setVisible(bool visible)
{
    // Every way of showing a widget passes through here, before any show or paint event.
    if (visible && !m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QWidget::setVisible(visible);
}

void Form::Form_Load()
{
}

} // namespace runtime::forms
