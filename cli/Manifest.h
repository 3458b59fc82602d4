// Reads a batch manifest one line at a time, one JSON object a line naming one blend, so that a
// manifest of any length is never held in memory whole.
#pragma once

#include "cli/Requests.h"

#include "pictures/Failure.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>

namespace cli {

struct ManifestLine {
    std::int64_t number = 0;
    QString outText;                    // OUT as the line wrote it, or empty when the line names none
    pictures::Expected<BlendRequest> job; // the pair, with its paths as the line writes them, or why it names none
};

class ManifestReader {
public:
    // Reads from `file`, which stays open and owned by the caller; lines are numbered from
    // `firstLine`.
    ManifestReader(QFile& file, std::int64_t firstLine);

    // The next line that is not blank, or nothing at the end of the manifest or on a read error.
    std::optional<ManifestLine> Next();

    // Why reading stopped early, when it did.
    pictures::Expected<> Status() const;

private:
    QFile& m_file;
    std::int64_t m_nextNumber;
};

// The pair one manifest line names, or why it names none.
pictures::Expected<BlendRequest> ParseManifestLine(const QByteArray& line, QString& outText);

} // namespace cli
