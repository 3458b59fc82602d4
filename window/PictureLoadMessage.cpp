// Japanese reasons for each way a picture file can fail to load.
#include "window/PictureLoadMessage.h"

namespace window {
namespace {

std::u16string Reason(const pictures::Failure& failure)
{
    // Each kind a picture load can give has its own reason. The kinds that only writing, the
    // command line or band reading produce share one general wording, so every listed enumerator
    // has a case.
    switch (failure.kind) {
    case pictures::FailureKind::Missing:
        return u"ファイルがありません";
    case pictures::FailureKind::Unreadable:
        return u"ファイルを読めません";
    case pictures::FailureKind::NotRegularFile:
        return u"画像のファイルではありません";
    case pictures::FailureKind::Empty:
        return u"ファイルが空です";
    case pictures::FailureKind::CutShort:
        return u"ファイルが途中で切れています";
    case pictures::FailureKind::NotAPicture:
        return u"画像ではありません";
    case pictures::FailureKind::Damaged:
        return u"画像のデータが壊れています";
    case pictures::FailureKind::UnsupportedFormat:
        return u"この形式の画像は読み込めません";
    case pictures::FailureKind::TooLarge:
        return u"画像が大きすぎます";
    case pictures::FailureKind::OutOfMemory:
        return u"メモリが足りません";
    // Kinds that only writing, the tool's command line or its band-by-band reading give.
    case pictures::FailureKind::UnknownFormat:
    case pictures::FailureKind::WriteFailed:
    case pictures::FailureKind::SizeMismatch:
    case pictures::FailureKind::Usage:
    case pictures::FailureKind::WholePicture:
        return u"画像を読み込めません";
    }
    // Reached only for a value outside the named kinds; the reason is then empty, and the message
    // ends in empty parentheses.
    return {};
}

} // namespace

// Joins `what`, the path in corner brackets, the fixed sentence and the reason in full-width
// parentheses: "画像", "/a.png" and kind Empty give "画像「/a.png」を読み込めませんでした（ファイルが空です）。".
std::u16string PictureLoadMessage(std::u16string_view what, std::u16string_view path, const pictures::Failure& failure)
{
    return std::u16string(what) + u"「" + std::u16string(path) + u"」を読み込めませんでした（" + Reason(failure) +
           u"）。";
}

} // namespace window
