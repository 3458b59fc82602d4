// Tests of the blend run against the real bitmap layer, with a scripted window: the prompt's
// replies, the two tick readings and the caption are the test's own.
#include "blend/BlendRun.h"

#include "FakeSurface.h"
#include "runtime/DialogScript.h"
#include "runtime/Gdi.h"
#include "runtime/Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using pixels::BlendRule;
using runtime::RGBQUAD;
using testsupport::FakeSurface;

// Every caption of a finished run begins with this text. The tests add a space, the elapsed
// milliseconds and "ミリ秒".
constexpr std::u16string_view CaptionPrefix = u"画像処理（各種ブレンド）　－　所要時間 ：";

// The window as the run sees it: captions are kept here, prompts and messages go through the
// same scripts as the window's own, and a prompt that finds no reply left fails the test. Each
// prompt notes how many tick readings the run had taken before it opened.
class ScriptedHost : public runtime::FormHost {
public:
    // With no clock, prompts note no reading counts and readingsBeforePrompts stays empty.
    explicit ScriptedHost(const runtime::ScopedTestClock* clock = nullptr) : m_clock(clock) { }

    // Captions pile up in order, so their count says how many runs got as far as reporting their
    // time.
    void SetCaption(std::u16string_view caption) override { captions.emplace_back(caption); }
    std::optional<std::u16string> InputBox(std::u16string_view prompt, std::u16string_view title,
                                           std::u16string_view defaultReply) override
    {
        if (m_clock != nullptr)
            readingsBeforePrompts.push_back(m_clock->ReadingsTaken());
        runtime::ScopedInputBoxScript* script = runtime::ActiveInputBoxScript();
        // A prompt with no script in force, or whose script has used up its replies, fails the
        // test. It then answers as a cancel would, with no reply.
        if (script == nullptr || !script->HasReplyLeft()) {
            ADD_FAILURE() << "a prompt with no reply left";
            return std::nullopt;
        }
        // The script is given the prompt, title and default reply, which later checks read back
        // through Calls().
        return script->Answer({std::u16string(prompt), std::u16string(title), std::u16string(defaultReply)});
    }
    void MsgBox(std::u16string_view message) override
    {
        // A message that arrives while no recorder is in force fails the test instead of
        // vanishing.
        runtime::ScopedMsgBoxRecorder* recorder = runtime::ActiveMsgBoxRecorder();
        if (recorder == nullptr) {
            ADD_FAILURE() << "a message nobody records";
            return;
        }
        recorder->Record(message);
    }

    std::vector<std::u16string> captions;
    std::vector<std::size_t> readingsBeforePrompts;

private:
    const runtime::ScopedTestClock* m_clock;
};

// Every colour channel of every pixel set to `value`; the fourth byte differs per pixel.
void Fill(FakeSurface& surface, std::uint8_t value)
{
    // The fourth byte is (cell × 37 + 11) cut to a byte: 11, 48, 85, and at cell 7 it is 270 − 256
    // = 14. Neighbouring cells always differ by 37 modulo 256, so a fourth byte taken from the
    // wrong cell shows.
    const runtime::BitmapPixels pixels = surface.Pixels();
    for (std::size_t cell = 0; cell < pixels.cells.size(); ++cell)
        pixels.cells[cell] = {value, value, value, static_cast<std::uint8_t>(cell * 37 + 11)};
}

// MaxX and MaxY are last coordinates, not counts. Each surface is therefore (MaxX + 1) × (MaxY +
// 1) = 5 × 3, the size the mismatch messages below quote.
class BlendRunTest : public ::testing::Test {
protected:
    static constexpr std::int32_t MaxX = 4;
    static constexpr std::int32_t MaxY = 2;

    void Run(BlendRule rule) { blend::RunBlend(Form(), rule); }
    // The form's order is window, base, top, result, then the two last coordinates.
    blend::BlendForm Form() { return {host, picture1, picture2, picture3, MaxX, MaxY}; }

    // This recorder is in force for the whole test; only the last test reads it.
    runtime::ScopedMsgBoxRecorder messages;
    ScriptedHost host;
    FakeSurface picture1{MaxX + 1, MaxY + 1};
    FakeSurface picture2{MaxX + 1, MaxY + 1};
    FakeSurface picture3{MaxX + 1, MaxY + 1};
};

// One expected byte per case is enough, since every colour channel of the base holds one value and
// every channel of the top holds another.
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
    // The weighted expectations match base + (top − base) × strength ÷ 255 kept to its low byte.
    // From 0 toward 255 at 300 this gives 300 − 256 = 44. From 255 toward 0 it gives −45, that is
    // 211. At −1 from 255 toward 0 it gives 256, that is 0. The average of 0 and 255 drops the
    // half, giving 127. Additive 200 + 100 stops at 255.
    const RunCase cases[] = {
        {BlendRule::Weighted, u"127", 0, 255, 127, "the default reply"},
        {BlendRule::Weighted, u"0", 0, 255, 0, "strength 0 keeps the base"},
        {BlendRule::Weighted, u"255", 0, 255, 255, "strength 255 gives the top"},
        {BlendRule::Weighted, u"300", 0, 255, 44, "300 is used unclamped"},
        {BlendRule::Weighted, u"300", 255, 0, 211, "300 is used unclamped, sources the other way"},
        {BlendRule::Weighted, u"-1", 255, 0, 0, "negative strength"},
        {BlendRule::Weighted, u"　３００　", 0, 255, 44, "typed on a Japanese keyboard"},
        {BlendRule::Average, std::nullopt, 0, 255, 127, "average"},
        {BlendRule::Brighten, std::nullopt, 10, 200, 200, "brighten"},
        {BlendRule::Darken, std::nullopt, 10, 200, 10, "darken"},
        {BlendRule::Additive, std::nullopt, 200, 100, 255, "additive saturates"},
    };
    for (const RunCase& test : cases) {
        SCOPED_TRACE(test.note);
        // Only the weighted rule gets a reply. For the other rules the script is empty, so any
        // prompt they opened would fail the test in ScriptedHost.
        runtime::ScopedInputBoxScript prompts(test.reply ? std::vector{test.reply}
                                                         : std::vector<std::optional<std::u16string>>{});
        runtime::ScopedMsgBoxRecorder rowMessages;
        // A fresh host for each case, so its caption count covers this one run.
        ScriptedHost scripted;
        Fill(picture1, test.base);
        Fill(picture2, test.top);
        // The result starts at 99 in every channel, so a cell the run skips cannot pass for a
        // blended one.
        Fill(picture3, 99);
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, test.rule);

        const runtime::BitmapPixels base = picture1.Pixels();
        const runtime::BitmapPixels result = picture3.Pixels();
        for (std::size_t cell = 0; cell < result.cells.size(); ++cell) {
            SCOPED_TRACE("cell " + std::to_string(cell));
            const RGBQUAD pixel = result.cells[cell];
            EXPECT_EQ(pixel, (RGBQUAD{test.expected, test.expected, test.expected, base.cells[cell].rgbReserved}))
                << "the colours blended, the base's fourth byte carried";
        }
        EXPECT_EQ(prompts.Calls().size(), test.rule == BlendRule::Weighted ? 1u : 0u);
        EXPECT_EQ(scripted.captions.size(), 1u);
        EXPECT_TRUE(rowMessages.Messages().empty());
    }
}

// A run that ends tells its rule and strength, for the window that keeps its result; one that
// stops early tells nothing.
TEST_F(BlendRunTest, ARunThatEndsGivesItsRuleAndStrength)
{
    const struct {
        BlendRule rule;
        std::optional<std::u16string> reply;
        std::optional<std::int32_t> strength; // none: no outcome
        const char* note;
    } cases[] = {
        {BlendRule::Weighted, u"-300", -300, "the weighted rule's strength as typed"},
        {BlendRule::Weighted, std::nullopt, std::nullopt, "a cancelled prompt"},
        {BlendRule::Weighted, u"many", std::nullopt, "a reply that is no number"},
        {BlendRule::Darken, std::nullopt, 0, "no strength for the other rules"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        // A nullopt in the list stands for a cancelled prompt. For Darken the one reply is simply
        // never asked for.
        runtime::ScopedInputBoxScript prompts({test.reply});
        const std::optional<blend::BlendOutcome> outcome = blend::RunBlend(Form(), test.rule);
        // The ASSERT ends the case when an outcome is missing or extra, before *test.strength is
        // read below.
        ASSERT_EQ(outcome.has_value(), test.strength.has_value());
        if (outcome) {
            EXPECT_EQ(outcome->Rule, test.rule);
            EXPECT_EQ(outcome->Strength, *test.strength);
        }
    }
}

TEST_F(BlendRunTest, WeightedBlendAsksForItsStrengthWithTheDesignedTexts)
{
    runtime::ScopedInputBoxScript prompts({u"127"});
    Run(BlendRule::Weighted);
    ASSERT_EQ(prompts.Calls().size(), 1u);
    EXPECT_EQ(prompts.Calls()[0].Prompt, u"ブレンドする強さ（0-255)");
    EXPECT_EQ(prompts.Calls()[0].Title, u"画像処理（各種ブレンド）サンプル");
    EXPECT_EQ(prompts.Calls()[0].DefaultReply, u"127");
}

TEST_F(BlendRunTest, CaptionReportsTheElapsedMillisecondsAcrossAWrap)
{
    struct ClockCase {
        std::uint32_t start;
        std::uint32_t end;
        std::u16string expected;
        const char* note;
    } const cases[] = {
        {1000, 1016, std::u16string(CaptionPrefix) + u" 16ミリ秒", "16 ms"},
        {5, 5, std::u16string(CaptionPrefix) + u" 0ミリ秒", "no time at all"},
        {4294967290u, 10, std::u16string(CaptionPrefix) + u" 16ミリ秒", "16 ms across the wrap"},
    };
    for (const ClockCase& test : cases) {
        SCOPED_TRACE(test.note);
        // The clock hands out its readings in order: the first at the start of the run, the second
        // at the end. The caption shows their difference modulo 2³², so 4294967290 to 10 is 6 + 10
        // = 16 ms.
        runtime::ScopedTestClock clock({test.start, test.end});
        ScriptedHost scripted;
        // Average opens no prompt, so no reply script is set up here.
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, BlendRule::Average);
        ASSERT_EQ(scripted.captions.size(), 1u);
        EXPECT_EQ(scripted.captions[0], test.expected);
    }
}

TEST_F(BlendRunTest, TheTimeTheWeightedPromptStaysOpenIsCounted)
{
    // The first reading comes before the prompt opens, the second after the write.
    runtime::ScopedTestClock clock({100, 5100});
    ScriptedHost watched(&clock);
    runtime::ScopedInputBoxScript prompts({u"127"});
    blend::RunBlend({watched, picture1, picture2, picture3, MaxX, MaxY}, BlendRule::Weighted);
    // With one reading before the prompt and the second after the write, the caption holds the
    // 5100 − 100 = 5000 ms the prompt stayed open.
    EXPECT_EQ(watched.readingsBeforePrompts, std::vector<std::size_t>{1}) << "the clock is read once before the prompt";
    EXPECT_EQ(clock.ReadingsTaken(), 2u);
    ASSERT_EQ(watched.captions.size(), 1u);
    EXPECT_EQ(watched.captions[0], std::u16string(CaptionPrefix) + u" 5000ミリ秒");
}

TEST_F(BlendRunTest, RepliesThatAreNoWholeNumberChangeNothing)
{
    const struct {
        std::optional<std::u16string> reply;
        bool messageShown;
        const char* note;
    } cases[] = {
        {std::nullopt, false, "cancelled"},
        {u"", true, "empty"},
        {u"abc", true, "letters"},
        {u"12.5", true, "a fraction"},
        {u"2147483648", true, "beyond 32 bits"},
    };
    // A base of 0 and a top of 255 would change the result under almost any strength, so an
    // unchanged result shows that the run stopped.
    Fill(picture1, 0);
    Fill(picture2, 255);
    Fill(picture3, 42);
    const std::vector<RGBQUAD> resultBefore = picture3.Snapshot();
    // After every case the count of live runtime objects must return to this value, so a run that
    // stops at the reply leaves no object behind.
    const std::size_t objectsBefore = runtime::LiveObjectCount();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        runtime::ScopedInputBoxScript prompts({test.reply});
        runtime::ScopedMsgBoxRecorder rowMessages;
        ScriptedHost scripted;
        blend::RunBlend({scripted, picture1, picture2, picture3, MaxX, MaxY}, BlendRule::Weighted);
        // A run that stops reports no time. A cancel shows no message; every other reply here
        // shows the one asking for a whole number.
        EXPECT_TRUE(scripted.captions.empty());
        const std::vector<std::u16string> expectedMessages =
            test.messageShown ? std::vector<std::u16string>{u"強さは整数で入力してください。"}
                              : std::vector<std::u16string>{};
        EXPECT_EQ(rowMessages.Messages(), expectedMessages);
        // No refresh and an unchanged snapshot: the result was neither redrawn nor written.
        EXPECT_EQ(picture3.Refreshes(), 0);
        EXPECT_EQ(picture3.Snapshot(), resultBefore);
        EXPECT_EQ(runtime::LiveObjectCount(), objectsBefore);
    }
}

TEST_F(BlendRunTest, ASourceOfAnotherSizeIsNotBlended)
{
    const struct {
        int source;
        std::u16string expected;
        const char* note;
    } cases[] = {
        {1, u"左の画像の大きさ（6×3）が処理の大きさ（5×3）と異なるため、ブレンドできません。", "a wider base"},
        {2, u"右の画像の大きさ（6×3）が処理の大きさ（5×3）と異なるため、ブレンドできません。", "a wider top"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        // The wider surface is 6 × 3 against the run's 5 × 3. It stands in as the base (the left
        // picture) or the top (the right one), and the message names that side.
        FakeSurface wider(MaxX + 2, MaxY + 1);
        runtime::ScopedInputBoxScript prompts({u"127"});
        runtime::ScopedMsgBoxRecorder rowMessages;
        ScriptedHost scripted;
        blend::RunBlend(
            {scripted, test.source == 1 ? wider : picture1, test.source == 2 ? wider : picture2, picture3, MaxX, MaxY},
            BlendRule::Weighted);
        EXPECT_EQ(rowMessages.Messages(), std::vector<std::u16string>{test.expected});
        // The size check comes before the strength prompt, so the script's one reply stays unused.
        EXPECT_TRUE(prompts.Calls().empty()) << "no strength is asked for a run that cannot happen";
        EXPECT_TRUE(scripted.captions.empty());
        EXPECT_EQ(picture3.Refreshes(), 0);
    }
}

TEST_F(BlendRunTest, RunsDoNotAccumulateAndLeaveNoObjectBehind)
{
    picture1.Paint(10);
    picture2.Paint(20);
    const std::size_t objectsBefore = runtime::LiveObjectCount();
    // Two runs with the same strength of 300 on fixed sources.
    runtime::ScopedInputBoxScript prompts({u"300", u"300"});
    Run(BlendRule::Weighted);
    const std::vector<RGBQUAD> first = picture3.Snapshot();
    Run(BlendRule::Weighted);
    // Equal results from the two runs show that the second did not build on the first one's
    // output.
    EXPECT_EQ(picture3.Snapshot(), first);
    // Run goes through the fixture's host, so both captions land there.
    EXPECT_EQ(host.captions.size(), 2u);
    EXPECT_EQ(runtime::LiveObjectCount(), objectsBefore);
    EXPECT_TRUE(messages.Messages().empty());
}

} // namespace
