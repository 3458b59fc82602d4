// Tests of the blend run against the real bitmap layer, with a scripted window: the prompt's
// replies, the two tick readings and the caption are the test's own.
#include "blend/BlendRun.h"

#include "FakeSurface.h"
#include "runtime/Gdi.h"
#include "runtime/Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using pixels::BlendRule;
using runtime::RGBQUAD;
using testsupport::FakeSurface;

constexpr std::u16string_view CaptionPrefix = u"画像処理（各種ブレンド）　－　所要時間 ：";

struct PromptCall {
    std::u16string prompt;
    std::u16string title;
    std::u16string defaultReply;
};

class ScriptedHost : public runtime::FormHost {
public:
    void SetCaption(std::u16string_view caption) override { captions.emplace_back(caption); }
    std::optional<std::u16string> InputBox(std::u16string_view prompt, std::u16string_view title,
                                           std::u16string_view defaultReply) override
    {
        prompts.push_back({std::u16string(prompt), std::u16string(title), std::u16string(defaultReply)});
        const std::optional<std::u16string> reply = replies.front();
        replies.pop_front();
        return reply;
    }
    void MsgBox(std::u16string_view message) override { messages.emplace_back(message); }

    std::deque<std::optional<std::u16string>> replies;
    std::vector<PromptCall> prompts;
    std::vector<std::u16string> captions;
    std::vector<std::u16string> messages;
};

// Every colour channel of every pixel set to `value`; the fourth byte differs per pixel.
void Fill(FakeSurface& surface, std::uint8_t value)
{
    const runtime::BitmapPixels pixels = surface.Pixels();
    for (std::size_t cell = 0; cell < pixels.cells.size(); ++cell)
        pixels.cells[cell] = {value, value, value, static_cast<std::uint8_t>(cell * 37 + 11)};
}

class BlendRunTest : public ::testing::Test {
protected:
    static constexpr std::int32_t MaxX = 4;
    static constexpr std::int32_t MaxY = 2;

    void Run(BlendRule rule) { blend::RunBlend(Form(), rule); }
    blend::BlendForm Form() { return {host, picture1, picture2, picture3, MaxX, MaxY}; }

    ScriptedHost host;
    FakeSurface picture1{MaxX + 1, MaxY + 1};
    FakeSurface picture2{MaxX + 1, MaxY + 1};
    FakeSurface picture3{MaxX + 1, MaxY + 1};
};

struct RunCase {
    BlendRule rule;
    std::optional<std::u16string> reply; // weighted blend only
    std::uint8_t base;
    std::uint8_t top;
    std::uint8_t expected;
    const char* note;
};

TEST_F(BlendRunTest, EachButtonBlendsBothSourcesIntoTheResult)
{
    const RunCase cases[] = {
        {BlendRule::Weighted, u"127", 0, 255, 127, "the default reply"},
        {BlendRule::Weighted, u"0", 0, 255, 0, "strength 0 keeps the base"},
        {BlendRule::Weighted, u"255", 0, 255, 255, "strength 255 gives the top"},
        {BlendRule::Weighted, u"300", 0, 255, 44, "300 is used unclamped"},
        {BlendRule::Weighted, u"300", 255, 0, 211, "300 is used unclamped"},
        {BlendRule::Weighted, u"-1", 255, 0, 0, "negative strength"},
        {BlendRule::Weighted, u"　３００　", 0, 255, 44, "typed on a Japanese keyboard"},
        {BlendRule::Average, std::nullopt, 0, 255, 127, "average"},
        {BlendRule::Brighten, std::nullopt, 10, 200, 200, "brighten"},
        {BlendRule::Darken, std::nullopt, 10, 200, 10, "darken"},
        {BlendRule::Additive, std::nullopt, 200, 100, 255, "additive saturates"},
    };
    for (const RunCase& test : cases) {
        SCOPED_TRACE(test.note);
        ScriptedHost scripted;
        scripted.replies.push_back(test.reply);
        Fill(picture1, test.base);
        Fill(picture2, test.top);
        Fill(picture3, 99);
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, test.rule);

        const runtime::BitmapPixels base = picture1.Pixels();
        const runtime::BitmapPixels result = picture3.Pixels();
        for (std::size_t cell = 0; cell < result.cells.size(); ++cell) {
            const RGBQUAD pixel = result.cells[cell];
            EXPECT_EQ(pixel.rgbBlue, test.expected);
            EXPECT_EQ(pixel.rgbGreen, test.expected);
            EXPECT_EQ(pixel.rgbRed, test.expected);
            EXPECT_EQ(pixel.rgbReserved, base.cells[cell].rgbReserved) << "the base's fourth byte is carried";
        }
        EXPECT_EQ(scripted.prompts.size(), test.rule == BlendRule::Weighted ? 1u : 0u);
        EXPECT_EQ(scripted.captions.size(), 1u);
        EXPECT_TRUE(scripted.messages.empty());
    }
}

TEST_F(BlendRunTest, WeightedBlendAsksForItsStrengthWithTheDesignedTexts)
{
    host.replies.push_back(u"127");
    Run(BlendRule::Weighted);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].prompt, u"ブレンドする強さ（0-255)");
    EXPECT_EQ(host.prompts[0].title, u"画像処理（各種ブレンド）サンプル");
    EXPECT_EQ(host.prompts[0].defaultReply, u"127");
}

TEST_F(BlendRunTest, CaptionReportsTheElapsedMillisecondsAcrossAWrap)
{
    struct ClockCase {
        std::uint32_t start;
        std::uint32_t end;
        std::u16string expected;
    } const cases[] = {
        {1000, 1016, std::u16string(CaptionPrefix) + u" 16ミリ秒"},
        {5, 5, std::u16string(CaptionPrefix) + u" 0ミリ秒"},
        {4294967290u, 10, std::u16string(CaptionPrefix) + u" 16ミリ秒"},
    };
    for (const ClockCase& test : cases) {
        SCOPED_TRACE(test.start);
        runtime::ScopedTestClock clock({test.start, test.end});
        ScriptedHost scripted;
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, BlendRule::Average);
        ASSERT_EQ(scripted.captions.size(), 1u);
        EXPECT_EQ(scripted.captions[0], test.expected);
    }
}

TEST_F(BlendRunTest, TheTimeTheWeightedPromptStaysOpenIsCounted)
{
    // The first reading comes before the prompt opens, the second after the write.
    runtime::ScopedTestClock clock({100, 5100});
    host.replies.push_back(u"127");
    Run(BlendRule::Weighted);
    ASSERT_EQ(host.captions.size(), 1u);
    EXPECT_EQ(host.captions[0], std::u16string(CaptionPrefix) + u" 5000ミリ秒");
}

TEST_F(BlendRunTest, RepliesThatAreNoWholeNumberChangeNothing)
{
    const struct {
        std::optional<std::u16string> reply;
        bool messageShown;
    } cases[] = {
        {std::nullopt, false}, {u"", true}, {u"abc", true}, {u"12.5", true}, {u"2147483648", true},
    };
    Fill(picture1, 0);
    Fill(picture2, 255);
    Fill(picture3, 42);
    const std::vector<RGBQUAD> resultBefore = picture3.Snapshot();
    const std::size_t objectsBefore = runtime::LiveObjectCount();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reply ? "typed reply" : "cancelled");
        ScriptedHost scripted;
        scripted.replies.push_back(test.reply);
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, BlendRule::Weighted);
        EXPECT_TRUE(scripted.captions.empty());
        ASSERT_EQ(scripted.messages.size(), test.messageShown ? 1u : 0u);
        if (test.messageShown) {
            EXPECT_EQ(scripted.messages[0], u"強さは整数で入力してください。");
        }
        EXPECT_EQ(picture3.Refreshes(), 0);
        const std::vector<RGBQUAD> resultAfter = picture3.Snapshot();
        EXPECT_EQ(0, std::memcmp(resultAfter.data(), resultBefore.data(), resultBefore.size() * sizeof(RGBQUAD)));
        EXPECT_EQ(runtime::LiveObjectCount(), objectsBefore);
    }
}

TEST_F(BlendRunTest, ASourceOfAnotherSizeIsNotBlended)
{
    const struct {
        int source;
        std::u16string expected;
    } cases[] = {
        {1, u"左の画像の大きさ（6×3）が処理の大きさ（5×3）と異なるため、ブレンドできません。"},
        {2, u"右の画像の大きさ（6×3）が処理の大きさ（5×3）と異なるため、ブレンドできません。"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.source);
        FakeSurface wider(MaxX + 2, MaxY + 1);
        ScriptedHost scripted;
        scripted.replies.push_back(u"127");
        blend::RunBlend({scripted, test.source == 1 ? wider : picture1, test.source == 2 ? wider : picture2,
                         picture3, MaxX, MaxY},
                        BlendRule::Weighted);
        ASSERT_EQ(scripted.messages.size(), 1u);
        EXPECT_EQ(scripted.messages[0], test.expected);
        EXPECT_TRUE(scripted.prompts.empty()) << "no strength is asked for a run that cannot happen";
        EXPECT_TRUE(scripted.captions.empty());
        EXPECT_EQ(picture3.Refreshes(), 0);
    }
}

TEST_F(BlendRunTest, RunsDoNotAccumulateAndLeaveNoObjectBehind)
{
    picture1.Paint(10);
    picture2.Paint(20);
    const std::size_t objectsBefore = runtime::LiveObjectCount();
    host.replies = {u"300", u"300"};
    Run(BlendRule::Weighted);
    const std::vector<RGBQUAD> first = picture3.Snapshot();
    Run(BlendRule::Weighted);
    const std::vector<RGBQUAD> second = picture3.Snapshot();
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(RGBQUAD)));
    EXPECT_EQ(host.captions.size(), 2u);
    EXPECT_EQ(runtime::LiveObjectCount(), objectsBefore);
}

} // namespace
