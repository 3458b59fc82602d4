// The window's one wording, in Japanese, for a picture file it could not load: which file, and why.
#pragma once

#include "pictures/PictureReader.h"

#include <string>
#include <string_view>

namespace window {

// One line such as "サンプル画像「/path/sample1.bmp」を読み込めませんでした（ファイルがありません）。";
// `what` names the kind of picture ("サンプル画像", "画像").
std::u16string PictureLoadMessage(std::u16string_view what, std::u16string_view path, const pictures::Failure& failure);

} // namespace window
