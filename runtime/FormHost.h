// What a handler needs of its window besides the picture surfaces: the caption, the modal
// text prompt and a short message. The window provides it with real dialogs; tests script it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

class FormHost {
public:
    virtual ~FormHost() = default;
    virtual void SetCaption(std::u16string_view caption) = 0;
    // The confirmed reply, or nullopt when the prompt was cancelled.
    virtual std::optional<std::u16string> InputBox(std::u16string_view prompt, std::u16string_view title,
                                                   std::u16string_view defaultReply) = 0;
    virtual void MsgBox(std::u16string_view message) = 0;
};

} // namespace runtime
