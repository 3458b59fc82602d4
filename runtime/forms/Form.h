// A top-level window with a client area designed in twips, whose controls keep their places,
// and which serves as the runtime's form host: caption, text prompt and message.
#pragma once

#include "runtime/FormHost.h"
#include "runtime/forms/Screen.h"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::forms {

// Controls are made as children of the form, in focus order, by the derived window's
// constructor. The first show (show(), setVisible(true) and the like) first raises Load, once.
class Form : public QWidget, public runtime::FormHost {
    Q_OBJECT

public:
    // The client area starts at this size and never gets smaller; no layout moves or sizes the
    // controls when it grows.
    explicit Form(TwipSize clientArea);

    std::u16string Caption() const;
    void SetCaption(std::u16string_view caption) override;

    // The layer's InputBox and MsgBox, with this form as the dialogs' parent, centred over it.
    // A message asked for while the form is not on the screen (as during Load) waits until it
    // is; the messages waiting then show as one, a line each.
    std::optional<std::u16string> InputBox(std::u16string_view prompt, std::u16string_view title,
                                           std::u16string_view defaultReply) override;
    void MsgBox(std::u16string_view message) override;

    void setVisible(bool visible) override;

protected:
    // The Load event: runs after the controls exist at their designed places and before the
    // window appears or takes any input.
    virtual void Form_Load();

private:
    void ShowWaitingMessages();

    bool m_loaded = false;
    std::vector<std::u16string> m_waitingMessages;
};

} // namespace runtime::forms
