// Tests of the main window on Qt's offscreen platform: the designed controls, focus order,
// startup with the sample pictures beside the program, and every button's handler.
#include "window/Form1.h"
#include "window/SampleFolder.h"

#include "runtime/DialogScript.h"
#include "runtime/Gdi.h"
#include "runtime/forms/App.h"

#include "PixelCells.h"
#include "TemporaryFolder.h"
#include "TestExecutor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

// Places read as x, y, width and height in a failure message.
void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height();
}

namespace {

using pixels::BlendRule;
using runtime::forms::CommandButton;
using runtime::forms::Label;
using runtime::forms::PictureBox;
using testsupport::FileBytes;
using testsupport::TestExecutor;
using window::Form1;

// The caption a blend button writes starts with this text; the tests below check only this prefix
// and the closing unit, because the elapsed time between them changes from run to run.
constexpr std::u16string_view CaptionPrefix = u"画像処理（各種ブレンド）　－　所要時間 ：";

// The samples are looked up in the folder of the running test program, which is where the build
// keeps them beside the program.
QString SamplePath(int number)
{
    return QApplication::applicationDirPath() + QStringLiteral("/sample%1.bmp").arg(number);
}

// Converting to RGB32 makes pixel() give opaque 0xFFRRGGBB values, the same form that
// ExpectSameColours and ScalarBlend build with qRgb.
QImage Sample(int number)
{
    return QImage(SamplePath(number)).convertToFormat(QImage::Format_RGB32);
}

// The bytes of the area's persistent bitmap, top row first.
QByteArray Bitmap(PictureBox& box)
{
    // The cells are viewed as raw bytes, so two bitmaps compare equal only when every byte of
    // every RGBQUAD matches, the fourth byte of each cell included.
    const std::span<const std::byte> bytes = std::as_bytes(runtime::PixelsOf(box.ImageHandle()).cells);
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// The colours of the bitmap against the picture, naming the first pixel that differs.
void ExpectSameColours(const QByteArray& bitmap, const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // Each cell holds four bytes, so a 256 x 100 picture needs 102400 bytes; a size mismatch stops
    // the comparison before any read could run past the bitmap's end.
    ASSERT_EQ(bitmap.size(), 4 * image.width() * image.height()) << "the bitmap is not the picture's size";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            runtime::RGBQUAD cell{};
            // Cells are stored row after row, top row first, so pixel (x, y) starts at byte 4 * (y
            // * width + x); memcpy copies the bytes out without reinterpreting the array's
            // storage.
            std::memcpy(&cell, bitmap.constData() + 4 * (y * image.width() + x), sizeof cell);
            const QRgb shown = qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue);
            // qRgb always sets alpha to 255, so the OR brings the picture's value into the same
            // form even if its alpha byte differs.
            const QRgb expected = image.pixel(x, y) | 0xFF000000u;
            if (shown != expected) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << shown << " instead of "
                              << expected;
                // Only the first differing pixel is reported, so a wholly wrong picture gives one
                // line of output rather than thousands.
                return;
            }
        }
    }
}

// The scalar rule applied to every colour channel of two pictures of one size.
QImage ScalarBlend(BlendRule rule, const QImage& base, const QImage& top, std::int32_t strength)
{
    // The result takes the base picture's size, and every pixel of it is read from both pictures,
    // so the top picture must be at least that large.
    QImage result(base.size(), QImage::Format_RGB32);
    // Red, green and blue each go separately through testsupport::ScalarChannel, with the same
    // strength for all three.
    const auto channel = [&](int b, int t) {
        return testsupport::ScalarChannel(rule, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(t), strength);
    };
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb b = base.pixel(x, y);
            const QRgb t = top.pixel(x, y);
            result.setPixel(
                x, y, qRgb(channel(qRed(b), qRed(t)), channel(qGreen(b), qGreen(t)), channel(qBlue(b), qBlue(t))));
        }
    }
    return result;
}

// Chooses which control class findChild looks for, and which caption accessor applies.
enum class Kind { Button, Picture, Label };

// One designed control: its object name, its kind, its caption (left empty for pictures, whose
// caption is never checked) and its place in twips.
struct DesignedPlace {
    const char* name;
    Kind kind;
    std::u16string_view caption;
    int left;
    int top;
    int width;
    int height;
};

// The designed controls, written out here rather than taken from the table the window is built
// from, so that a changed row there shows up as a failure here; places and sizes in twips.
const DesignedPlace DesignedControls[] = {
    {"Command1", Kind::Button, u"平均アルファブレンド", 4560, 4320, 3615, 375},
    {"Picture1", Kind::Picture, u"", 240, 480, 3900, 1560},
    {"Picture2", Kind::Picture, u"", 4320, 480, 3900, 1560},
    {"Picture3", Kind::Picture, u"", 240, 2880, 3900, 1560},
    {"Label1", Kind::Label, u"実行前", 240, 240, 1815, 255},
    {"Label2", Kind::Label, u"実行後", 360, 2640, 1335, 255},
    {"Command2", Kind::Button, u"平均ブレンド", 4560, 3840, 3615, 375},
    {"Command3", Kind::Button, u"Brightenブレンド", 4560, 3360, 3615, 375},
    {"Command4", Kind::Button, u"Darkenブレンド", 4560, 2880, 3615, 375},
    {"Command5", Kind::Button, u"加算ブレンド", 4560, 4800, 3615, 375},
    {"Command6(0)", Kind::Button, u"画像１", 240, 2160, 735, 255},
    {"Command6(1)", Kind::Button, u"画像２", 960, 2160, 735, 255},
    {"Command6(2)", Kind::Button, u"画像３", 1680, 2160, 735, 255},
    {"Command6(3)", Kind::Button, u"画像４", 2400, 2160, 735, 255},
    {"Command7(0)", Kind::Button, u"画像１", 4320, 2160, 735, 255},
    {"Command7(1)", Kind::Button, u"画像２", 5040, 2160, 735, 255},
    {"Command7(2)", Kind::Button, u"画像３", 5760, 2160, 735, 255},
    {"Command7(3)", Kind::Button, u"画像４", 6480, 2160, 735, 255},
    {"Command8", Kind::Button, u"クリア", 240, 4800, 3855, 375},
};

// Whether the window holds a control of this name and kind.
bool HasControl(const Form1& form, const DesignedPlace& control)
{
    // Object names are plain ASCII, so a Latin-1 conversion gives exactly the name set on the
    // widget.
    const QString name = QString::fromLatin1(control.name);
    switch (control.kind) {
    case Kind::Button:
        return form.findChild<CommandButton*>(name) != nullptr;
    case Kind::Picture:
        return form.findChild<PictureBox*>(name) != nullptr;
    case Kind::Label:
        return form.findChild<Label*>(name) != nullptr;
    }
    // Reached only for a value outside the three enumerators; the switch returns for each of them.
    return false;
}

class WindowTest : public ::testing::Test {
protected:
    // The window has to be active before the focus tests can read QApplication::focusWidget(), so
    // SetUp waits for activation and stops the test if it never comes.
    void SetUp() override
    {
        m_form.show();
        m_form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
        // Every control the tests reach by name is there, so the lookups below never come back empty.
        for (const DesignedPlace& control : DesignedControls)
            ASSERT_TRUE(HasControl(m_form, control)) << "no control " << control.name << " of its designed kind";
    }

    // These accessors dereference without checking; SetUp has already confirmed that every
    // designed name is present, and the tests pass only those names.
    CommandButton& Button(const char* name) { return *m_form.findChild<CommandButton*>(name); }
    PictureBox& Picture(const char* name) { return *m_form.findChild<PictureBox*>(name); }
    QWidget& Control(const char* name) { return *m_form.findChild<QWidget*>(name); }

    void Click(const char* name) { QTest::mouseClick(&Button(name), Qt::LeftButton); }

    // While a test runs no dialog ever opens: prompts answer from a script, messages are recorded.
    runtime::ScopedMsgBoxRecorder m_messages;
    // Members are built in declaration order, so the message recorder already exists when the
    // window is constructed and outlives it when the fixture is torn down.
    Form1 m_form{TestExecutor()};
};

TEST_F(WindowTest, ControlsStandAtTheirDesignedPlacesWithTheirCaptions)
{
    // 568 x 360 pixels is the designed client size; the minimum-size test below checks the same
    // size.
    EXPECT_EQ(m_form.size(), QSize(568, 360));
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）"));
    for (const DesignedPlace& control : DesignedControls) {
        SCOPED_TRACE(control.name);
        // Twips become pixels by dividing by 15: Command1 at 4560, 4320, 3615 x 375 twips must
        // stand at 304, 288, 241 x 25.
        EXPECT_EQ(Control(control.name).geometry(),
                  QRect(control.left / 15, control.top / 15, control.width / 15, control.height / 15));
        switch (control.kind) {
        case Kind::Button:
            EXPECT_EQ(Button(control.name).Caption(), control.caption);
            break;
        case Kind::Label:
            EXPECT_EQ(m_form.findChild<Label*>(control.name)->Caption(), control.caption);
            break;
        case Kind::Picture:
            break;
        }
    }
    // Counting the three control classes together and comparing with the 19 rows catches a control
    // the design lacks, which the name lookups above cannot see.
    const auto controls = m_form.findChildren<CommandButton*>().size() + m_form.findChildren<Label*>().size() +
                          m_form.findChildren<PictureBox*>().size();
    EXPECT_EQ(controls, std::size(DesignedControls)) << "a control the design does not have";
}

TEST_F(WindowTest, NothingMovesWhenTheWindowIsResized)
{
    // Geometries are collected in findChildren order, which is the same before and after, so the
    // two vectors compare place by place.
    std::vector<QRect> before;
    for (const QWidget* child : m_form.findChildren<QWidget*>())
        before.push_back(child->geometry());
    // The window is first made larger than designed and then smaller; neither step may move or
    // resize any child.
    m_form.resize(900, 700);
    m_form.resize(300, 200);
    std::vector<QRect> after;
    for (const QWidget* child : m_form.findChildren<QWidget*>())
        after.push_back(child->geometry());
    EXPECT_EQ(after, before);
}

TEST_F(WindowTest, TabWalksTheFocusOrderAndShiftTabWalksItBack)
{
    // The order Tab must visit, starting from Command1 where focus rests at startup; after 17
    // presses the focus is back on Command1.
    const std::vector<QString> forward = {
        "Picture1",    "Picture2",    "Picture3",    "Command2",    "Command3",    "Command4",
        "Command5",    "Command6(0)", "Command6(1)", "Command6(2)", "Command6(3)", "Command7(0)",
        "Command7(1)", "Command7(2)", "Command7(3)", "Command8",    "Command1",
    };
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("Command1")) << "focus at start";

    std::vector<QString> visited;
    for (std::size_t step = 0; step < forward.size(); ++step) {
        // The key goes to the window handle, not to a widget, so it passes through Qt's normal
        // focus-chain handling as a user's key press would.
        QTest::keyClick(m_form.windowHandle(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(visited, forward);

    // Shift+Tab from Command1 walks the forward list in reverse without its last entry (Command8
    // first, Picture1 last) and then wraps to Command1, again 17 steps.
    std::vector<QString> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back("Command1");
    visited.clear();
    for (std::size_t step = 0; step < backward.size(); ++step) {
        QTest::keyClick(m_form.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        visited.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(visited, backward);
}

// The button focused at start looks as it does once the keyboard has brought the focus back to
// it: with Qt's focus mark, not only as the default of a dialog would.
TEST_F(WindowTest, TheButtonFocusedAtStartShowsTheFocusMark)
{
    ASSERT_EQ(QApplication::focusWidget(), &Button("Command1"));
    // Three grabs of the same button: with the focus it had at startup, after Tab has moved the
    // focus away, and after Shift+Tab has brought it back.
    const QImage atStart = Button("Command1").grab().toImage();
    QTest::keyClick(m_form.windowHandle(), Qt::Key_Tab);
    const QImage unfocused = Button("Command1").grab().toImage();
    QTest::keyClick(m_form.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), &Button("Command1"));
    const QImage byKeyboard = Button("Command1").grab().toImage();
    // Unless the focused and unfocused looks differ, the equality below would prove nothing about
    // the focus mark.
    EXPECT_NE(byKeyboard, unfocused);
    EXPECT_EQ(atStart, byKeyboard);
}

TEST_F(WindowTest, StartupShowsTheFirstTwoSamples)
{
    // Startup puts sample1 into the left source area and sample2 into the right one, and reports
    // nothing.
    ExpectSameColours(Bitmap(Picture("Picture1")), Sample(1));
    ExpectSameColours(Bitmap(Picture("Picture2")), Sample(2));
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST(Form1BasePath, EndsInExactlyOneSeparator)
{
    // Each case pairs a program path with its separator; the separator is appended only when the
    // path does not already end in it, so a bare root such as "/" or "D:\" stays as it is.
    const struct {
        std::u16string appPath;
        std::u16string separator;
        std::u16string expected;
    } cases[] = {
        {u"/opt/pixelblend", u"/", u"/opt/pixelblend/"},
        {u"/opt/pixelblend/", u"/", u"/opt/pixelblend/"},
        {u"/", u"/", u"/"},
        {u"C:\\Samples", u"\\", u"C:\\Samples\\"},
        {u"D:\\", u"\\", u"D:\\"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(QString::fromStdU16String(test.appPath).toStdString());
        EXPECT_EQ(Form1::MakeBasePath(test.appPath, test.separator), test.expected);
    }
}

TEST_F(WindowTest, SampleButtonsLoadTheirPictureIntoTheirArea)
{
    const struct {
        const char* button;
        int sample;
        const char* target;
        const char* other;
    } cases[] = {
        {"Command6(3)", 4, "Picture1", "Picture2"}, {"Command6(2)", 3, "Picture1", "Picture2"},
        {"Command6(0)", 1, "Picture1", "Picture2"}, {"Command7(0)", 1, "Picture2", "Picture1"},
        {"Command7(1)", 2, "Picture2", "Picture1"}, {"Command7(3)", 4, "Picture2", "Picture1"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button);
        // The other area's bytes are taken before each click, so a picker that also wrote to the
        // wrong area fails the comparison after it.
        const QByteArray otherBefore = Bitmap(Picture(test.other));
        Click(test.button);
        ExpectSameColours(Bitmap(Picture(test.target)), Sample(test.sample));
        const QByteArray otherAfter = Bitmap(Picture(test.other));
        EXPECT_EQ(otherAfter, otherBefore);
    }
    EXPECT_TRUE(m_messages.Messages().empty());
    // Only a blend writes the timed caption, so an unchanged title shows that no picker ran a
    // blend.
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）")) << "loading starts no blend";
}

// Each blend button, on two pairs of samples, against the scalar rule with the first area as the
// base and the second as the top. Strength 300 weights the two differently, so a swap of the
// sources shows, and the samples make every rule's picture differ from every other's, so a
// swap of two buttons' handlers shows too; the whole result also pins the grid's extent.
TEST_F(WindowTest, EachBlendButtonBlendsTheFirstAreaWithTheSecondByItsRule)
{
    // Strength 300 is also the text the scripted prompt answers with, so the weighted button
    // blends with the same strength as the expected pictures.
    constexpr std::int32_t Strength = 300;
    const struct {
        const char* button;
        BlendRule rule;
    } buttons[] = {
        {"Command1", BlendRule::Weighted}, {"Command2", BlendRule::Average},  {"Command3", BlendRule::Brighten},
        {"Command4", BlendRule::Darken},   {"Command5", BlendRule::Additive},
    };
    const struct {
        const char* basePicker; // none: the sample shown since startup
        const char* topPicker;
        int base;
        int top;
    } samplePairs[] = {{nullptr, nullptr, 1, 2}, {"Command6(3)", "Command7(2)", 4, 3}};

    for (const auto& pair : samplePairs) {
        SCOPED_TRACE("sample" + std::to_string(pair.base) + " over sample" + std::to_string(pair.top));
        // For the second pair, Command6(3) loads sample4 as the base and Command7(2) loads sample3
        // as the top; the first pair uses what startup shows.
        if (pair.basePicker != nullptr) {
            Click(pair.basePicker);
            Click(pair.topPicker);
        }
        const QImage base = Sample(pair.base);
        const QImage top = Sample(pair.top);
        // This guards the test itself: if swapping base and top gave the same weighted picture, a
        // handler that swapped its sources would still pass.
        ASSERT_NE(ScalarBlend(BlendRule::Weighted, base, top, Strength),
                  ScalarBlend(BlendRule::Weighted, top, base, Strength))
            << "these samples cannot tell the sources apart";
        std::set<QByteArray> distinctResults;
        for (const auto& button : buttons) {
            const QImage result = ScalarBlend(button.rule, base, top, Strength);
            // The raw bytes of each expected picture go into a set; five distinct entries mean no
            // two rules agree on these samples.
            distinctResults.emplace(reinterpret_cast<const char*>(result.constBits()), result.sizeInBytes());
        }
        ASSERT_EQ(distinctResults.size(), std::size(buttons)) << "two rules give one picture from these samples";

        for (const auto& button : buttons) {
            SCOPED_TRACE(button.button);
            // A fresh script for every button lets Calls() count only the prompts raised by this
            // one click.
            runtime::ScopedInputBoxScript prompts({u"300"});
            Click(button.button);
            // Only the weighted blend (Command1) asks for a strength; the other four blend without
            // a prompt.
            EXPECT_EQ(prompts.Calls().size(), button.rule == BlendRule::Weighted ? 1u : 0u);
            ExpectSameColours(Bitmap(Picture("Picture3")), ScalarBlend(button.rule, base, top, Strength));
        }
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, BlendButtonsPutTheTimeInTheCaptionAndClearEmptiesTheResult)
{
    // The result area's bytes before any blend serve as the empty state that Clear must restore.
    const QByteArray empty = Bitmap(Picture("Picture3"));
    runtime::ScopedInputBoxScript prompts({u"127"});
    for (const char* button : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        SCOPED_TRACE(button);
        // Emptying the caption first means the prefix and suffix checks can pass only on text this
        // click wrote.
        m_form.SetCaption(u"");
        Click(button);
        EXPECT_TRUE(m_form.Caption().starts_with(CaptionPrefix));
        EXPECT_TRUE(m_form.Caption().ends_with(u"ミリ秒"));
        EXPECT_NE(Bitmap(Picture("Picture3")), empty);
    }
    // One scripted answer is shared by all five clicks, and exactly one prompt must consume it.
    ASSERT_EQ(prompts.Calls().size(), 1u) << "only the weighted blend asks";

    // Clear is clicked twice: once on a result and once on an area that is already empty, and both
    // times the bytes must match the startup state.
    Click("Command8");
    const QByteArray cleared = Bitmap(Picture("Picture3"));
    EXPECT_EQ(cleared, empty);
    Click("Command8");
    EXPECT_EQ(Bitmap(Picture("Picture3")), empty);
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, SpaceAndEnterOnTheFocusedFirstButtonOpenTheStrengthPrompt)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Enter");
        // An answer of nullopt ends the prompt without a value; the prompt must still have been
        // asked once, with its exact text.
        runtime::ScopedInputBoxScript prompts({std::nullopt});
        Button("Command1").setFocus();
        // The key is sent straight to the focused button, so both Space and Return must trigger it
        // as a click does.
        QTest::keyClick(&Button("Command1"), key);
        ASSERT_EQ(prompts.Calls().size(), 1u);
        EXPECT_EQ(prompts.Calls()[0].Prompt, u"ブレンドする強さ（0-255)");
        EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）")) << "cancel changes nothing";
    }
}

TEST_F(WindowTest, ClicksOnLabelsAndPictureAreasDoNothing)
{
    // The result area's bytes and the title are captured before clicking the non-button controls,
    // and neither may change.
    const QByteArray result = Bitmap(Picture("Picture3"));
    for (const char* name : {"Label1", "Label2", "Picture1", "Picture2", "Picture3"}) {
        SCOPED_TRACE(name);
        QTest::mouseClick(&Control(name), Qt::LeftButton);
    }
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）"));
    EXPECT_EQ(Bitmap(Picture("Picture3")), result);
    EXPECT_TRUE(m_messages.Messages().empty());
}

// A picture file whose header declares `width` x `height` pixels and which holds nothing more:
// the size is known before any pixel is decoded, so a reader within its limit refuses it unread.
QByteArray HeaderOnlyPicture(int width, int height)
{
    // A binary PPM header: the magic P6, width and height, and a maximum channel value of 255.
    // With no pixel bytes after it, 20000 x 20000 declares 1.2 billion bytes that are never
    // present, so a reader can only refuse the file on its declared size.
    return QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
}

TEST_F(WindowTest, EveryControlHasATooltipAndTextsForScreenReaders)
{
    // Collecting the spoken names in a set catches two controls that share one name; the tooltip
    // and description need only be non-empty.
    std::set<QString> names;
    for (const DesignedPlace& control : DesignedControls) {
        SCOPED_TRACE(control.name);
        const QWidget& widget = Control(control.name);
        EXPECT_FALSE(widget.toolTip().isEmpty());
        EXPECT_FALSE(widget.accessibleName().isEmpty());
        EXPECT_FALSE(widget.accessibleDescription().isEmpty());
        names.insert(widget.accessibleName());
    }
    EXPECT_EQ(names.size(), std::size(DesignedControls)) << "two controls share one spoken name";
    EXPECT_EQ(Control("Picture1").accessibleName(), QStringLiteral("左の元画像"));
    EXPECT_EQ(Control("Picture2").accessibleName(), QStringLiteral("右の元画像"));
    EXPECT_EQ(Control("Picture3").accessibleName(), QStringLiteral("結果の画像"));
    EXPECT_TRUE(Control("Command7(2)").toolTip().contains(QStringLiteral("sample3.bmp")));
}

TEST_F(WindowTest, TheWindowCannotBeMadeSmallerThanDesigned)
{
    // resize below the minimum leaves the designed 568 x 360 in place.
    EXPECT_EQ(m_form.minimumSize(), QSize(568, 360));
    m_form.resize(300, 200);
    EXPECT_EQ(m_form.size(), QSize(568, 360));
}

// The actions of an area's context menu by their text, with whether each is enabled.
std::vector<std::pair<QString, bool>> MenuOf(const QWidget& area)
{
    // Lists the actions attached to the widget in the order they were added, which is the order
    // the test expects the menu to show.
    std::vector<std::pair<QString, bool>> entries;
    for (const QAction* action : area.actions())
        entries.emplace_back(action->text(), action->isEnabled());
    return entries;
}

TEST_F(WindowTest, ContextMenusOpenIntoTheSourcesAndKeepTheResultOnlyWhenThereIsOne)
{
    using Menu = std::vector<std::pair<QString, bool>>;
    for (const char* source : {"Picture1", "Picture2"}) {
        SCOPED_TRACE(source);
        // Both source areas offer the same five entries, all enabled whether or not a result
        // exists.
        EXPECT_EQ(MenuOf(Control(source)), (Menu{{QStringLiteral("画像を開く..."), true},
                                                 {QStringLiteral("貼り付け"), true},
                                                 {QStringLiteral("領域を埋める"), true},
                                                 {QStringLiteral("全体を表示"), true},
                                                 {QStringLiteral("左右を入れ替え"), true}}));
        // The first entry, the one that opens a picture, carries Ctrl+O; the Ctrl+O test below
        // relies on this shortcut.
        EXPECT_EQ(Control(source).actions().front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    }
    const Menu keepNothing{{QStringLiteral("名前を付けて保存..."), false},
                           {QStringLiteral("元の大きさで保存..."), false},
                           {QStringLiteral("元の大きさで表示"), false},
                           {QStringLiteral("コピー"), false}};
    const Menu keep{{QStringLiteral("名前を付けて保存..."), true},
                    {QStringLiteral("元の大きさで保存..."), true},
                    {QStringLiteral("元の大きさで表示"), true},
                    {QStringLiteral("コピー"), true}};
    // The result area's four entries change together: disabled while the area is empty, enabled
    // after a blend, and disabled again once Clear has run.
    EXPECT_EQ(MenuOf(Control("Picture3")), keepNothing) << "empty at start";
    Click("Command2");
    EXPECT_EQ(MenuOf(Control("Picture3")), keep) << "after a blend";
    Click("Command8");
    EXPECT_EQ(MenuOf(Control("Picture3")), keepNothing) << "after clearing";
    EXPECT_FALSE(Control("Picture3").acceptDrops()) << "nothing is dropped onto the result";
}

// Drops `urls` onto the area as a file manager does, and tells whether the area took them.
bool Drop(QWidget& area, const QList<QUrl>& urls)
{
    // The mime data lives on the stack for both events, which hold only a pointer to it.
    QMimeData data;
    data.setUrls(urls);
    // A drag-enter event comes first, as a file manager sends it; the drop is sent only if the
    // area accepts the enter.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &enter);
    // An enter that is refused means no drop follows, as with a real drag, and the function
    // reports false.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&area, &drop);
    return drop.isAccepted();
}

// Every pixel differs from its neighbours, so a shift, a flip or a wrong scale shows.
QImage PatternImage(int width, int height)
{
    // Each channel mixes x and y differently: pixel (1, 0) is (7, 3, 11) and pixel (0, 1) is (1,
    // 5, 11), so neighbours differ along both axes.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 5 + x * 3) & 0xFF, (x * y + 11) & 0xFF));
    }
    return image;
}

TEST_F(WindowTest, ADroppedPictureOfTheAreasSizeIsTakenPixelForPixel)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("own.png"));
    // 256 x 100 is exactly the size of the area's bitmap, so the drop should copy the pixels
    // unscaled.
    ASSERT_TRUE(PatternImage(256, 100).save(path));
    ASSERT_TRUE(Drop(Picture("Picture2"), {QUrl::fromLocalFile(path)}));
    ExpectSameColours(Bitmap(Picture("Picture2")), PatternImage(256, 100));
    // Picture2's designed 4320, 480, 3900 x 1560 twips divided by 15 gives 288, 32, 260 x 104, so
    // the drop must not move or resize the area.
    EXPECT_EQ(Picture("Picture2").geometry(), QRect(288, 32, 260, 104));
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, ADroppedPictureOfAnotherShapeCoversTheAreaCentred)
{
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"wider", {900, 200}}, {"taller", {400, 600}}, {"smaller", {64, 64}}};
    QTemporaryDir folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const QImage own = PatternImage(test.size.width(), test.size.height());
        const QString path = folder.filePath(QString::fromLatin1(test.name) + QStringLiteral(".png"));
        ASSERT_TRUE(own.save(path));
        ASSERT_TRUE(Drop(Picture("Picture1"), {QUrl::fromLocalFile(path)}));

        // Scaling by expanding covers 256 x 100 fully: 900 x 200 becomes 450 x 100, 400 x 600
        // becomes 256 x 384, and 64 x 64 becomes 256 x 256, with one side always matching exactly.
        const QImage scaled = own.scaled(256, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        ASSERT_TRUE(scaled.width() == 256 || scaled.height() == 100);
        // The overhang is split evenly between both sides: for 450 x 100 the cut is (97, 0), for
        // 256 x 384 it is (0, 142), and for 256 x 256 it is (0, 78).
        const QPoint cut((scaled.width() - 256) / 2, (scaled.height() - 100) / 2);
        const runtime::BitmapPixels shown = runtime::PixelsOf(Picture("Picture1").ImageHandle());
        ASSERT_EQ(shown.width, 256);
        ASSERT_EQ(shown.height, 100);
        // Checking the four corners and the centre catches a shift, a flip or an uncentred cut
        // without comparing every smoothed pixel.
        for (const QPoint point : {QPoint(0, 0), QPoint(255, 0), QPoint(0, 99), QPoint(255, 99), QPoint(128, 50)}) {
            SCOPED_TRACE(std::to_string(point.x()) + "," + std::to_string(point.y()));
            const runtime::RGBQUAD cell = shown.cells[static_cast<std::size_t>(point.y() * 256 + point.x())];
            EXPECT_EQ(qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue), scaled.pixel(point + cut) | 0xFF000000u);
        }
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, ADropOfTwoFilesOrOfNoPictureWithinTheLimitChangesNothing)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("own.png"));
    ASSERT_TRUE(PatternImage(256, 100).save(picture));
    const QByteArray before = Bitmap(Picture("Picture1"));
    // A drop of two files is refused already at drag-enter, so it shows no message and leaves the
    // area as it was.
    EXPECT_FALSE(Drop(Picture("Picture1"), {QUrl::fromLocalFile(picture), QUrl::fromLocalFile(picture)}));
    EXPECT_TRUE(m_messages.Messages().empty()) << "two files are refused by the cursor, not by a message";

    const struct {
        const char* file;
        QByteArray content;
        std::u16string_view reason;
    } cases[] = {
        {"notes.txt", "not a picture\n", u"画像ではありません"},
        {"bomb.ppm", HeaderOnlyPicture(20000, 20000), u"画像が大きすぎます"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        const QString path = folder.filePath(QString::fromLatin1(test.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test.content);
        file.close();
        // A single file is accepted at the drop itself; the failure to read it is reported
        // afterwards through a message naming the path and the reason.
        EXPECT_TRUE(Drop(Picture("Picture1"), {QUrl::fromLocalFile(path)}));
        ASSERT_FALSE(m_messages.Messages().empty());
        EXPECT_EQ(m_messages.Messages().back(), u"画像「" + path.toStdU16String() + u"」を読み込めませんでした（" +
                                                    std::u16string(test.reason) + u"）。");
        EXPECT_EQ(Bitmap(Picture("Picture1")), before);
    }
}

TEST_F(WindowTest, CtrlOOnAFocusedSourceOpensTheChosenPictureThere)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("own.bmp"));
    ASSERT_TRUE(PatternImage(256, 100).save(path));
    // The file dialog is scripted to answer twice: first with the saved path, then with nullopt,
    // which cancels.
    runtime::ScopedFileDialogScript dialogs({path.toStdU16String(), std::nullopt});
    Picture("Picture2").setFocus();
    // With Picture2 focused, Ctrl+O goes to that area's open action, so the picture must land in
    // Picture2.
    QTest::keyClick(m_form.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    ExpectSameColours(Bitmap(Picture("Picture2")), PatternImage(256, 100));

    // The next dialog starts where the last one left off; Cancel changes nothing.
    QTest::keyClick(m_form.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs.Calls().size(), 2u);
    EXPECT_EQ(dialogs.Calls()[0].Kind, runtime::FileDialogKind::Open);
    // The second dialog is expected to open in the folder of the file chosen the first time.
    EXPECT_EQ(dialogs.Calls()[1].Folder, folder.path().toStdU16String());
    ExpectSameColours(Bitmap(Picture("Picture2")), PatternImage(256, 100));
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, SaveAndCopyKeepExactlyThePixelsShown)
{
    Click("Command5");
    // The 260 x 104 area draws its 256 x 100 bitmap inside a border, (260 - 256) / 2 = 2 pixels
    // wide, so cropping at (2, 2) gives exactly the pixels on screen.
    const QImage shown =
        Picture("Picture3").grab().toImage().convertToFormat(QImage::Format_RGB32).copy(2, 2, 256, 100);
    // Comparing the bitmap with the screen first lets every later check compare saved and copied
    // pictures against what is shown.
    ExpectSameColours(Bitmap(Picture("Picture3")), shown);
    QTemporaryDir folder;
    // A name typed without an extension gets the first filter's, PNG's.
    const struct {
        const char* file;
        const char* saved;
        const char* format;
    } cases[] = {
        {"result.png", "result.png", "png"}, {"result.bmp", "result.bmp", "bmp"}, {"result", "result.png", "png"}};
    // Focus on the result area sends Ctrl+S and Ctrl+C to its save and copy actions.
    Picture("Picture3").setFocus();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file);
        const QString path = folder.filePath(QString::fromLatin1(test.file));
        runtime::ScopedFileDialogScript dialogs({path.toStdU16String()});
        QTest::keyClick(m_form.windowHandle(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(dialogs.Calls().size(), 1u);
        // QImageReader finds the format from the file's content, so a PNG saved under a .bmp name
        // would be caught.
        QImageReader reader(folder.filePath(QString::fromLatin1(test.saved)));
        EXPECT_EQ(reader.format(), QByteArray(test.format));
        const QImage saved = reader.read();
        EXPECT_FALSE(saved.hasAlphaChannel());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), shown);
    }
    // The clipboard must hold the same pixels, converted to RGB32 so that the comparison ignores
    // any alpha the clipboard adds.
    QTest::keyClick(m_form.windowHandle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), shown);
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, AFailedSaveLeavesTheExistingFileUntouchedAndSaysSo)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kept.png"));
    // The old file is 64 bytes, under the 100-byte limit set below, so only the new picture's
    // larger write can fail.
    const QByteArray old(64, 'x');
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        ASSERT_EQ(existing.write(old), old.size());
    }
    // The Brighten blend gives the result area a picture to save.
    Click("Command3");
    runtime::ScopedFileDialogScript dialogs({path.toStdU16String()});
    {
        // Files may grow to 100 bytes only, so the new picture cannot be written, even by root.
        rlimit original{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit small = original;
        small.rlim_cur = 100;
        // Ignoring SIGXFSZ makes a write past the limit fail with an error; under the default
        // action the signal would end the test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Picture("Picture3").setFocus();
        QTest::keyClick(m_form.windowHandle(), Qt::Key_S, Qt::ControlModifier);
        // The limit and the handler are restored straight after the save, so later file writes in
        // the test run are unaffected.
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(FileBytes(path), old);
    // The folder must hold only the original file, so no partly written or temporary file remains
    // after the failed save.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.png")}) << "no leftovers";
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_TRUE(m_messages.Messages()[0].starts_with(u"結果の画像を「" + path.toStdU16String() +
                                                     u"」に保存できませんでした。"));
}

TEST_F(WindowTest, AHugeSampleIsClippedAndLeavesEveryButtonReachable)
{
    QTemporaryDir folder;
    // sample4 is 1500 x 1200, far larger than an area, while samples 1 to 3 are copies of the
    // normal ones.
    ASSERT_TRUE(PatternImage(1500, 1200).save(folder.filePath(QStringLiteral("sample4.bmp"))));
    for (int number = 1; number <= 3; ++number)
        ASSERT_TRUE(QFile::copy(SamplePath(number), folder.filePath(QStringLiteral("sample%1.bmp").arg(number))));
    // A second window is built with its program path in this folder; the fixture's window is
    // untouched.
    runtime::forms::ScopedAppPath appPath(folder.path().toStdU16String());
    Form1 form(TestExecutor());
    form.show();
    for (const char* picker : {"Command6(3)", "Command7(3)"})
        QTest::mouseClick(form.findChild<CommandButton*>(picker), Qt::LeftButton);

    for (const char* area : {"Picture1", "Picture2"}) {
        SCOPED_TRACE(area);
        // Both areas, now holding the huge sample, must still lie wholly inside the window.
        EXPECT_TRUE(form.rect().contains(form.findChild<PictureBox*>(area)->geometry()));
    }
    for (CommandButton* button : form.findChildren<CommandButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // childAt at each button's centre must return the button itself, so no picture area lies
        // on top of it.
        EXPECT_EQ(form.childAt(button->geometry().center()), button) << "covered by a picture area";
    }
    runtime::ScopedInputBoxScript prompts({});
    QTest::mouseClick(form.findChild<CommandButton*>("Command2"), Qt::LeftButton);
    // The fixture's recorder is still in scope and records this second window's message too; one
    // message is expected from the blend.
    EXPECT_EQ(m_messages.Messages().size(), 1u) << "the run still refuses sources of another size";
}

// The first `bytes` bytes of the program's third sample: a bitmap cut short inside its pixels.
QByteArray CutShortSample(qsizetype bytes)
{
    // Up to `bytes` bytes of sample3, or an empty array if the file cannot be opened; 4000 bytes
    // is far short of the 76800 pixel bytes a 256 x 100 24-bit picture holds.
    QFile sample(SamplePath(3));
    return sample.open(QIODevice::ReadOnly) ? sample.read(bytes) : QByteArray();
}

// Files of a folder the test makes: a name and its bytes, or no bytes for a file that is missing.
struct FolderFile {
    const char* name;
    std::optional<QByteArray> content;
};

// A window whose program lies in a folder of the test's own, holding the given files.
class OwnFolderWindow {
public:
    // Files without content are skipped, so that name is simply missing from the folder. The
    // member initialisers, the window included, run before this body, and the tests show the
    // window only after construction.
    explicit OwnFolderWindow(const std::vector<FolderFile>& files)
    {
        for (const FolderFile& file : files) {
            if (!file.content)
                continue;
            QFile made(m_folder.filePath(file.name));
            // A short write is reported as a test failure rather than silently leaving a damaged
            // file.
            if (!made.open(QIODevice::WriteOnly) || made.write(*file.content) != file.content->size())
                ADD_FAILURE() << "cannot make " << file.name;
        }
    }

    std::u16string PathOf(const char* fileName) const
    {
        // Joins with "/", the form in which the window's messages name the sample paths.
        return m_folder.path().toStdU16String() + u"/" + QString(fileName).toStdU16String();
    }

    QTemporaryDir m_folder;
    // Declared after m_folder so the folder exists when its path is taken, and before m_form so
    // the window sees this folder as the program's.
    runtime::forms::ScopedAppPath m_appPath{m_folder.path().toStdU16String()};
    // Declared before the window, so it already records when the window is built and outlives it.
    runtime::ScopedMsgBoxRecorder m_messages;
    Form1 m_form{TestExecutor()};
};

TEST(OwnFolderWindowTest, StartupLoadsTheSamplesFromTheProgramsFolder)
{
    // sample1 gets the bytes of the program's sample3 and sample2 those of sample4, so the picture
    // shown proves it came from this folder and not from the program's own.
    OwnFolderWindow window({{"sample1.bmp", FileBytes(SamplePath(3))}, {"sample2.bmp", FileBytes(SamplePath(4))}});
    window.m_form.show();
    PictureBox* first = window.m_form.findChild<PictureBox*>("Picture1");
    ASSERT_NE(first, nullptr);
    ExpectSameColours(Bitmap(*first), Sample(3));
    // Letting the event loop run once gives any message that is posted after show a chance to
    // arrive before the check that there is none.
    QTest::qWait(0);
    EXPECT_TRUE(window.m_messages.Messages().empty());
}

TEST(OwnFolderWindowTest, FailedSamplesAtStartupAreReportedInOneMessageOnceTheWindowIsShown)
{
    // sample1 is missing and sample2 exists but holds text, giving two different reasons.
    OwnFolderWindow window({{"sample1.bmp", std::nullopt}, {"sample2.bmp", QByteArray("no picture here\n")}});
    window.m_form.show();
    // Nothing is reported during show(); the message comes only after the window is on screen.
    EXPECT_TRUE(window.m_messages.Messages().empty()) << "not before the window is on the screen";
    // qWaitFor keeps running the event loop until a message arrives or its timeout passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.m_messages.Messages().empty(); }));
    EXPECT_TRUE(window.m_form.isVisible());
    // Both failures arrive together as one message, joined by a newline, in the order sample1 then
    // sample2.
    EXPECT_EQ(window.m_messages.Messages(),
              std::vector<std::u16string>{u"サンプル画像「" + window.PathOf("sample1.bmp") +
                                          u"」を読み込めませんでした（ファイルがありません）。\n" + u"サンプル画像「" +
                                          window.PathOf("sample2.bmp") +
                                          u"」を読み込めませんでした（画像ではありません）。"});
}

TEST(OwnFolderWindowTest, ASampleThatCannotBeLoadedSaysWhyAndTheAreaKeepsItsPicture)
{
    const struct {
        const char* picker;
        const char* file;
        std::u16string_view reason;
    } cases[] = {
        {"Command6(1)", "sample2.bmp", u"ファイルが途中で切れています"},
        {"Command6(2)", "sample3.bmp", u"ファイルがありません"},
        {"Command6(3)", "sample4.bmp", u"画像が大きすぎます"},
    };
    // sample2 is cut short, sample3 is missing, and sample4 declares a size too large to read, so
    // each picker meets a different failure.
    OwnFolderWindow window({{"sample1.bmp", FileBytes(SamplePath(1))},
                            {"sample2.bmp", CutShortSample(4000)},
                            {"sample3.bmp", std::nullopt},
                            {"sample4.bmp", HeaderOnlyPicture(20000, 20000)}});
    window.m_form.show();
    PictureBox* first = window.m_form.findChild<PictureBox*>("Picture1");
    ASSERT_NE(first, nullptr);
    // Picture1's bytes after startup; every failed pick must leave them unchanged.
    const QByteArray before = Bitmap(*first);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.picker);
        CommandButton* picker = window.m_form.findChild<CommandButton*>(test.picker);
        ASSERT_NE(picker, nullptr);
        QTest::mouseClick(picker, Qt::LeftButton);
        const QByteArray after = Bitmap(*first);
        EXPECT_EQ(after, before);
        ASSERT_FALSE(window.m_messages.Messages().empty());
        EXPECT_EQ(window.m_messages.Messages().back(), u"サンプル画像「" + window.PathOf(test.file) +
                                                           u"」を読み込めませんでした（" + std::u16string(test.reason) +
                                                           u"）。");
    }
    EXPECT_EQ(window.m_messages.Messages().size(), std::size(cases));
}

TEST(SamplePictures, AreFourDistinct256By100TwentyFourBitBitmaps)
{
    std::set<QByteArray> contents;
    for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE("sample" + std::to_string(number));
        QFile file(SamplePath(number));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 54 bytes is the 14-byte file header plus the 40-byte info header of a BMP.
        ASSERT_GE(bytes.size(), 54);
        EXPECT_TRUE(bytes.startsWith("BM"));
        // In a BMP with a 40-byte info header, byte 28 holds the bits-per-pixel field.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), 24) << "bits per pixel";
        const QImage image = QImage::fromData(bytes);
        EXPECT_EQ(image.size(), QSize(256, 100));
        contents.insert(bytes);
    }
    // Distinct file contents mean no two samples are copies of one another.
    EXPECT_EQ(contents.size(), 4u);
}

// The build folder keeps its samples beside the program; an installed program finds them in
// bin/../share/pixelblend; with none anywhere the program's own folder is the one named.
TEST(SampleFolder, IsTheProgramsOwnFirstThenTheInstalledDataFolder)
{
    const struct {
        const char* name;
        std::vector<const char*> files;
        const char* expected;
    } cases[] = {
        {"samples beside the program", {"bin/sample1.bmp", "share/pixelblend/sample1.bmp"}, "bin"},
        {"one sample beside the program is enough", {"bin/sample4.bmp", "share/pixelblend/sample1.bmp"}, "bin"},
        {"installed samples", {"share/pixelblend/sample2.bmp"}, "share/pixelblend"},
        {"other files do not count",
         {"bin/sample5.bmp", "bin/sample1.png", "share/pixelblend/sample3.bmp"},
         "share/pixelblend"},
        {"no samples anywhere", {}, "bin"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a new root folder, so files from earlier cases cannot affect the search.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QDir prefix(root.path());
        // bin always exists, as the program's own folder would.
        ASSERT_TRUE(prefix.mkpath(QStringLiteral("bin")));
        for (const char* file : test.files) {
            const QString path = prefix.filePath(QString::fromLatin1(file));
            ASSERT_TRUE(prefix.mkpath(QFileInfo(path).path()));
            QFile sample(path);
            // Opening for writing creates an empty file; only whether the name exists matters to
            // the search, not what the file holds.
            ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
        }
        const std::u16string bin = prefix.filePath(QStringLiteral("bin")).toStdU16String();
        // The search starts from the bin folder and must name either bin itself or the shared data
        // folder.
        EXPECT_EQ(window::FindSampleFolder(bin), prefix.filePath(QString::fromLatin1(test.expected)).toStdU16String());
    }
}

// An installed window program: nothing beside it, the samples in ../share/pixelblend, where the
// pickers then look too.
TEST(InstalledWindow, ShowsAndPicksTheSamplesOfTheSharedDataFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir prefix(root.path());
    ASSERT_TRUE(prefix.mkpath(QStringLiteral("bin")) && prefix.mkpath(QStringLiteral("share/pixelblend")));
    const QString shared = prefix.filePath(QStringLiteral("share/pixelblend"));
    // The shared sample1 holds the program's sample4 and sample2 holds sample1, so the pictures
    // shown prove where they were read from.
    ASSERT_TRUE(QFile::copy(SamplePath(4), shared + QStringLiteral("/sample1.bmp")));
    ASSERT_TRUE(QFile::copy(SamplePath(1), shared + QStringLiteral("/sample2.bmp")));
    const runtime::forms::ScopedAppPath appPath{prefix.filePath(QStringLiteral("bin")).toStdU16String()};
    const runtime::ScopedMsgBoxRecorder messages;
    Form1 form(TestExecutor());
    form.show();

    PictureBox* first = form.findChild<PictureBox*>("Picture1");
    PictureBox* second = form.findChild<PictureBox*>("Picture2");
    CommandButton* third = form.findChild<CommandButton*>("Command6(2)");
    ASSERT_TRUE(first && second && third);
    ExpectSameColours(Bitmap(*first), Sample(4));
    ExpectSameColours(Bitmap(*second), Sample(1));
    // The shared folder has no sample3, so this picker must fail, and its message must name the
    // path in the shared folder.
    QTest::mouseClick(third, Qt::LeftButton);
    // This single message is the only one expected, so startup, which found both of its samples,
    // reported nothing.
    EXPECT_EQ(messages.Messages(),
              std::vector<std::u16string>{u"サンプル画像「" + shared.toStdU16String() +
                                          u"/sample3.bmp」を読み込めませんでした（ファイルがありません）。"});
}

} // namespace
