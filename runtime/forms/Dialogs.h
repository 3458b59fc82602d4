// The modal prompts of a form: a one-line text prompt with OK and Cancel, and a short message.
// While a script or recorder of runtime/DialogScript.h is alive they answer from it instead
// of opening a dialog, so that code under test never blocks on one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace runtime::forms {

// The reply the user confirmed with OK (which may be empty), or nullopt for Cancel or a closed
// dialog. Modal: the rest of the program takes no input until it is answered.
std::optional<std::u16string> InputBox(QWidget* parent, std::u16string_view prompt, std::u16string_view title,
                                       std::u16string_view defaultReply);

// Shows the text as it stands, with an OK button, and returns when it is dismissed.
void MsgBox(QWidget* parent, std::u16string_view message);

} // namespace runtime::forms
