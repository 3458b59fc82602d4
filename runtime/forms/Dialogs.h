// The modal prompts of a form: a one-line text prompt with OK and Cancel, a short message, and
// the dialogs that choose a file to open or to save to. While a script or recorder of
// runtime/DialogScript.h is alive they answer from it instead of opening a dialog, so that code
// under test never blocks on one.
#pragma once

#include "runtime/DialogScript.h"

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace runtime::forms {

// The reply the user confirmed with OK (which may be empty), or nullopt for Cancel or a closed
// dialog. Modal: the rest of the program takes no input until it is answered.
std::optional<std::u16string> InputBox(QWidget* parent, std::u16string_view prompt, std::u16string_view title,
                                       std::u16string_view defaultReply);

// Shows the text as it stands, with an OK button and the program's title (App::Title), and
// returns when it is dismissed. Centred over the parent's window.
void MsgBox(QWidget* parent, std::u16string_view message);

// The path of the file the user chose, or nullopt for Cancel. `filter` is in Qt's form
// ("Pictures (*.png *.bmp)", several joined by ";;"). Qt's own dialog rather than the desktop's,
// so that it speaks the program's language everywhere; a save asks before replacing a file.
// A save starts with `suggestedName` typed in, and a name typed without an extension gets the
// first extension of the filter chosen (a scripted answer gets the first filter's).
std::optional<std::u16string> ShowFileDialog(QWidget* parent, runtime::FileDialogKind kind, std::u16string_view title,
                                             std::u16string_view folder, std::u16string_view filter,
                                             std::u16string_view suggestedName = {});

} // namespace runtime::forms
