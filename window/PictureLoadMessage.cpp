// Japanese reasons for each way a picture file can fail to load.
#include "window/PictureLoadMessage.h"

namespace window {
namespace {

std::u16string Reason(const pictures::ReadError& error)
{
    switch (error.kind) {
    case pictures::ReadFailure::Missing:
        return u"ファイルがありません";
    case pictures::ReadFailure::Unreadable:
        return u"ファイルを読めません";
    case pictures::ReadFailure::NotRegularFile:
        return u"画像のファイルではありません";
    case pictures::ReadFailure::Empty:
        return u"ファイルが空です";
    case pictures::ReadFailure::CutShort:
        return u"ファイルが途中で切れています";
    case pictures::ReadFailure::NotAPicture:
        return u"画像ではありません";
    case pictures::ReadFailure::Damaged:
        return u"画像のデータが壊れています";
    case pictures::ReadFailure::UnsupportedFormat:
        return u"この形式の画像は読み込めません";
    case pictures::ReadFailure::TooLarge:
        return u"画像が大きすぎます";
    case pictures::ReadFailure::OutOfMemory:
        return u"メモリが足りません";
    }
    return {};
}

} // namespace

std::u16string PictureLoadMessage(std::u16string_view what, std::u16string_view path, const pictures::ReadError& error)
{
    return std::u16string(what) + u"「" + std::u16string(path) + u"」を読み込めませんでした（" + Reason(error) +
           u"）。";
}

} // namespace window
