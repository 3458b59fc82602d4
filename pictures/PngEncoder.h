// Writes a 32-bit picture as a PNG file, fast: rows filtered here, deflated by libdeflate; the
// whole picture into memory, or a band of rows at a time into any sink of bytes.
#pragma once

#include "engine/Executor.h"
#include "pictures/Failure.h"
#include "pixels/PixelQuad.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pictures {

inline constexpr int FastestCompression = 0;
inline constexpr int SmallestCompression = 9;

// The PNG file of `picture` (8 bits a channel; RGBA when the picture has alpha, RGB otherwise),
// at a compression from FastestCompression (stored, unfiltered) to SmallestCompression, like
// zlib's levels. Nothing when the memory for it cannot be had. The rows are filtered and
// deflated in pieces, on up to `threads` threads of `executor` when one is given; the file is
// the same byte for byte whatever the threads.
std::optional<QByteArray> EncodePng(const QImage& picture, int compression, engine::Executor* executor = nullptr,
                                    unsigned threads = 1);

// The PNG file of a picture given a band of rows at a time, from the top down, as 32-bit cells
// (blue, green, red, alpha): the bytes EncodePng makes of the whole picture, whatever the bands
// and threads. The rows are cut into the same pieces; a piece is filtered and deflated once its
// rows are all there, up to `threads` pieces at once, and the file's bytes go to the sink in order
// as soon as they are known. A band's cells are used only during Write.
class PngRowEncoder {
public:
    // Takes the file's next bytes; a failure ends the encoding with it.
    using Sink = std::function<Expected<>(const std::uint8_t* bytes, std::size_t count)>;

    struct Picture {
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool alpha = false;    // RGBA, else RGB
        QByteArray iccProfile; // for an iCCP chunk; none when empty or not a profile Qt reads
    };

    // Gives the signature and the headers to `sink` at once.
    static Expected<std::unique_ptr<PngRowEncoder>> Create(const Picture& picture, int compression,
                                                           engine::Executor* executor, unsigned threads, Sink sink);
    ~PngRowEncoder();
    PngRowEncoder(const PngRowEncoder&) = delete;
    PngRowEncoder& operator=(const PngRowEncoder&) = delete;

    // The next cells.size() / width rows.
    Expected<> Write(std::span<const pixels::PixelQuad> cells);
    // After the last row: the last pieces, the stream's check value and the file's end.
    Expected<> Finish();

private:
    struct State;
    explicit PngRowEncoder(std::unique_ptr<State> state);
    Expected<> DeflateReady();
    Expected<> PutStream(const std::uint8_t* bytes, std::size_t count);
    std::unique_ptr<State> m_state;
};

} // namespace pictures
