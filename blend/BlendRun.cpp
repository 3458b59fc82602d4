// The blend run: the steps of one click on a blend button, from the first tick reading to the caption.
#include "blend/BlendRun.h"

#include "pixels/PixelGrid.h"
#include "runtime/Kernel.h"
#include "runtime/Text.h"
#include "surfaces/PictureBits.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace blend {
namespace {

constexpr std::u16string_view CaptionPrefix = u"画像処理（各種ブレンド）　－　所要時間 ：";
constexpr std::u16string_view CaptionSuffix = u"ミリ秒";
constexpr std::u16string_view StrengthPrompt = u"ブレンドする強さ（0-255)";
constexpr std::u16string_view StrengthTitle = u"画像処理（各種ブレンド）サンプル";
constexpr std::u16string_view StrengthDefault = u"127";

constexpr std::u16string_view NotAWholeNumber = u"強さは整数で入力してください。";
constexpr std::u16string_view OutOfMemory = u"メモリが足りないため、ブレンドできません。";

std::u16string Describe(surfaces::PictureSize size)
{
    return runtime::Trim(runtime::Str(size.Width)) + u"×" + runtime::Trim(runtime::Str(size.Height));
}

// A persistent bitmap of another size than the grid would be copied in misaligned rows, so
// the run refuses it and says which picture does not fit. A query that fails is left to the
// transfer, which then moves nothing.
bool SourceFitsGrid(const BlendForm& form, runtime::PictureSurface& source, std::u16string_view sourceName)
{
    const std::optional<surfaces::PictureSize> picture = surfaces::PersistentBitmapSize(source);
    if (!picture)
        return true;
    const surfaces::PictureSize grid{form.MaxX + 1, form.MaxY + 1};
    if (*picture == grid)
        return true;
    form.Host.MsgBox(std::u16string(sourceName) + u"の大きさ（" + Describe(*picture) + u"）が処理の大きさ（" +
                     Describe(grid) + u"）と異なるため、ブレンドできません。");
    return false;
}

// The strength the user confirmed, or nullopt when the run should stop: the prompt was
// cancelled, or the reply (after a short message) was not a whole number.
std::optional<std::int32_t> AskStrength(runtime::FormHost& host)
{
    const std::optional<std::u16string> reply = host.InputBox(StrengthPrompt, StrengthTitle, StrengthDefault);
    if (!reply)
        return std::nullopt;
    const std::optional<std::int32_t> strength = runtime::TextToInt32(*reply);
    if (!strength)
        host.MsgBox(NotAWholeNumber);
    return strength;
}

} // namespace

std::optional<BlendOutcome> RunBlend(const BlendForm& form, pixels::BlendRule rule)
{
    const std::uint32_t startTick = runtime::GetTickCount();

    if (!SourceFitsGrid(form, form.Picture1, u"左の画像") || !SourceFitsGrid(form, form.Picture2, u"右の画像"))
        return std::nullopt;

    std::int32_t strength = 0;
    if (rule == pixels::BlendRule::Weighted) {
        const std::optional<std::int32_t> reply = AskStrength(form.Host);
        if (!reply)
            return std::nullopt;
        strength = *reply;
    }

    // Declared base first, so that the top grid is released first.
    std::optional<pixels::PixelGrid> baseGrid = pixels::PixelGrid::Allocate(form.MaxX, form.MaxY);
    std::optional<pixels::PixelGrid> topGrid = pixels::PixelGrid::Allocate(form.MaxX, form.MaxY);
    if (!baseGrid || !topGrid) {
        form.Host.MsgBox(OutOfMemory);
        return std::nullopt;
    }

    surfaces::ReadPictureBits(form.Picture1, *baseGrid);
    surfaces::ReadPictureBits(form.Picture2, *topGrid);
    const auto blendStart = std::chrono::steady_clock::now();
    pixels::ApplyBlend(rule, baseGrid->Cells(), topGrid->Cells(), strength);
    const auto blendTime = std::chrono::steady_clock::now() - blendStart;
    surfaces::WritePictureBits(form.Picture3, *baseGrid);

    // The difference of two wrapping unsigned readings is the elapsed time even across a wrap.
    const auto elapsed = static_cast<std::int32_t>(runtime::GetTickCount() - startTick);
    form.Host.SetCaption(std::u16string(CaptionPrefix) + runtime::Str(elapsed) + std::u16string(CaptionSuffix));
    return BlendOutcome{rule, strength, std::chrono::duration_cast<std::chrono::nanoseconds>(blendTime)};
}

} // namespace blend
