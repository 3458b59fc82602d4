// Turns the arguments of `pixelblend` into one command to run, or into the usage error to report.
#pragma once

#include "cli/Requests.h"

#include "pictures/Failure.h"

#include <QStringList>

namespace cli {

// `arguments` starts with the program's name, as QCoreApplication::arguments() does. --help and
// --version become a TextRequest; a failure is of kind Usage and names what is wrong.
pictures::Expected<Command> ParseCommandLine(const QStringList& arguments);

} // namespace cli
