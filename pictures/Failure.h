// The one way failures travel through the programs: a kind, which alone decides what happens
// next, and one line of English for a person. Expected<T> holds a value or a Failure; TRY
// unwraps one, handing a failure on to the caller.
#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <type_traits>
#include <utility>

namespace pictures {

enum class FailureKind {
    // Reading a picture
    Missing,           // no file at the path, or an empty path
    Unreadable,        // the file exists but cannot be opened or read
    NotRegularFile,    // a folder, or another thing that holds no picture
    Empty,             // nothing to read
    CutShort,          // the file ends before its picture does
    NotAPicture,       // no picture format recognised
    Damaged,           // a recognised format whose data the codec refuses
    UnsupportedFormat, // a format whose cut-short files cannot be told apart, refused as input
    TooLarge,          // more pixels than the limit allows
    OutOfMemory,       // the memory for the pixels could not be had
    // Writing a picture
    UnknownFormat, // no format to write, or one no writer knows
    WriteFailed,   // the encoder or the operating system refused the write
    // Putting pictures together
    SizeMismatch, // pictures that must be of one size are not
    // The command line
    Usage, // an argument or value the command does not take
    // Streaming
    WholePicture, // a picture the band-by-band path leaves to the whole-picture path; never shown
};

struct Failure {
    FailureKind kind;
    QString message; // one line; the layer that knows the file's name puts it in
};

template <class T = void>
using Expected = tl::expected<T, Failure>;

inline tl::unexpected<Failure> Fail(FailureKind kind, QString message)
{
    return tl::unexpected<Failure>(Failure{kind, std::move(message)});
}

inline tl::unexpected<Failure> Fail(Failure failure)
{
    return tl::unexpected<Failure>(std::move(failure));
}

namespace detail {

// The value of an Expected known to hold one; nothing for Expected<>.
template <class Result>
decltype(auto) ValueOf(Result&& result)
{
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<Result>::value_type>)
        return *std::forward<Result>(result);
}

} // namespace detail

} // namespace pictures

// The value of an Expected expression, or a return of its failure from the enclosing function
// (which returns an Expected of any type). A GNU statement expression, which GCC and Clang both
// take, keeps the value usable in place.
#define TRY(...)                                                                                                       \
    ({                                                                                                                 \
        auto&& tryResult_ = (__VA_ARGS__);                                                                             \
        if (!tryResult_)                                                                                               \
            return ::pictures::Fail(std::move(tryResult_).error());                                                    \
        ::pictures::detail::ValueOf(std::move(tryResult_));                                                            \
    })
