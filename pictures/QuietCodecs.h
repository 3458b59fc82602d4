// Holds back what image codecs print while they work, for the whole life of a program, so that a
// failure reaches the user as the program's own one message; made once by a program's main.
#pragma once

#include <QString>

#include <cstdio>

namespace pictures {

// Codecs talk: Qt's through its log messages, libpng by writing its errors straight to
// descriptor 2. From the object's making to the end of the program, descriptor 2 points at the
// null device and Qt's log messages are kept per thread instead of printed. One object in a
// program, made by its main before any thread that reads pictures starts.
class QuietCodecs {
public:
    QuietCodecs();
    ~QuietCodecs();
    QuietCodecs(const QuietCodecs&) = delete;
    QuietCodecs& operator=(const QuietCodecs&) = delete;

    // The standard error stream as it was, for the program's own messages; line-buffered.
    std::FILE* Errors() const { return m_errors; }

private:
    std::FILE* m_errors = stderr;
};

// The last log message Qt gave on this thread since the last call, which some encoders give as
// their only reason for refusing a picture; empty when none came.
QString TakeCodecMessage();

} // namespace pictures
