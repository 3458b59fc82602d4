// Holds back what image codecs print while a file is decoded or encoded, so that a failure
// reaches the user as the program's own one message.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace pictures {

// Codecs talk while they work: Qt's through its log messages, libpng by writing its errors
// straight to the standard error stream. While any object of this class lives both are held
// back, and each object keeps the log messages of its own thread. Objects on several threads
// may live at once, at most one per thread; the standard error stream is free again once the
// last one is gone.
class QuietCodecs {
public:
    QuietCodecs();
    ~QuietCodecs();
    QuietCodecs(const QuietCodecs&) = delete;
    QuietCodecs& operator=(const QuietCodecs&) = delete;

    const QStringList& Messages() const { return m_messages; }

private:
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_messages;
};

} // namespace pictures
