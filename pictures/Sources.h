// Where pictures and manifests come from: standard input or a path opened without hanging on a
// FIFO, and the failures opening one gives.
#pragma once

#include "pictures/Failure.h"

#include <QString>

#include <utility>

namespace pictures {

// The name standard input goes by, as a source.
inline const QString StandardStream = QStringLiteral("-");

// Opens `path` for reading as the reader does: without waiting more than a few seconds for a
// FIFO's writer to appear; the descriptor returned blocks again, as reads expect. The failure
// is the system's reason, or the FIFO's.
Expected<int> OpenWithoutHanging(const QString& path);

// The system's reason for `error`, in words.
QString SystemReason(int error);

// The failure of opening a source: Missing when nothing is at the path, Unreadable otherwise.
Failure OpenFailure(int error);

// Closes a descriptor when it goes out of scope, unless released.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int descriptor) : m_descriptor(descriptor) { }
    DescriptorCloser(DescriptorCloser&& other) noexcept : m_descriptor(other.Release()) { }
    ~DescriptorCloser();
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;
    int Get() const { return m_descriptor; }
    int Release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

} // namespace pictures
