// Holds back what image codecs print while a file is decoded or encoded, so that a failure
// reaches the user as the program's own one message.
#pragma once

#include <QStringList>
#include <QtGlobal>

namespace pictures {

// Codecs talk while they work: Qt's through its log messages, libpng by writing its errors
// straight to the standard error stream. While an object of this class lives both are held
// back, the log messages kept for inspection. One at a time, on one thread.
class QuietCodecs {
public:
    QuietCodecs();
    ~QuietCodecs();
    QuietCodecs(const QuietCodecs&) = delete;
    QuietCodecs& operator=(const QuietCodecs&) = delete;

    const QStringList& Messages() const { return m_messages; }

private:
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message);

    static inline QuietCodecs* s_current = nullptr;
    QtMessageHandler m_previousHandler;
    int m_savedError;
    QStringList m_messages;
};

} // namespace pictures
