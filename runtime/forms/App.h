// Where the running program lies (its folder, and the separator that joins a file name to it),
// and the title its messages carry.
#pragma once

#include <string>
#include <string_view>

namespace runtime::forms {

struct App {
    // The folder of the running executable, without a final separator (except for a root folder).
    static std::u16string Path();
    // The platform's folder separator ("/" here), so that a path built from Path() is one the
    // platform opens.
    static std::u16string PathSeparator();

    // The program's title, which message boxes carry; the executable's name until one is set.
    static std::u16string Title();
    static void SetTitle(std::u16string_view title);
};

// While alive, App::Path() answers `path` instead, so that a test can start a window that
// looks for its files in a folder of the test's own. Nests; the newest answers.
class ScopedAppPath {
public:
    explicit ScopedAppPath(std::u16string path);
    ~ScopedAppPath();
    ScopedAppPath(const ScopedAppPath&) = delete;
    ScopedAppPath& operator=(const ScopedAppPath&) = delete;

private:
    friend struct App;

    std::u16string m_path;
    ScopedAppPath* m_previous;
};

} // namespace runtime::forms
