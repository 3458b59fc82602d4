// Where the running program lies: its folder, and the separator that joins a file name to it.
#pragma once

#include <string>

namespace runtime::forms {

struct App {
    // The folder of the running executable, without a final separator (except for a root folder).
    static std::u16string Path();
    // The platform's folder separator ("/" here), so that a path built from Path() is one the
    // platform opens.
    static std::u16string PathSeparator();
};

} // namespace runtime::forms
