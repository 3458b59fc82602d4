// The window program's command line: --help and --version answered without a display, Qt's own
// options left to Qt, anything else refused with a one-line usage error.
#pragma once

#include <QStringList>

#include <cstdio>
#include <optional>

namespace app {

inline constexpr int ExitUsage = 2;

// Answers --help or --version on `out`: the exit status then, nullopt when neither is asked.
std::optional<int> AnswerInformationRequest(const QStringList& arguments, std::FILE* out);

// Reads the whole command line before any display is needed: the program's own options and
// Qt's (-platform NAME, -style NAME, --reverse, ... as QApplication takes them) pass; anything
// else is a one-line usage error printed on `errors`, and its exit status is returned.
std::optional<int> RefuseUnknownArguments(const QStringList& arguments, std::FILE* errors);

// What is left once QApplication has taken its own options: nothing, or a usage error printed
// on `errors` and its exit status.
std::optional<int> RefuseLeftoverArguments(const QStringList& arguments, std::FILE* errors);

} // namespace app
