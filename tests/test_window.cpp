// Tests of the main window on Qt's offscreen platform: the designed controls, focus order,
// startup with the sample pictures beside the program, and every button's handler.
#include "window/Form1.h"

#include "runtime/Gdi.h"
#include "runtime/forms/App.h"
#include "runtime/forms/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using runtime::forms::CommandButton;
using runtime::forms::Label;
using runtime::forms::PictureBox;
using window::Form1;

constexpr std::u16string_view CaptionPrefix = u"画像処理（各種ブレンド）　－　所要時間 ：";

QString SamplePath(int number)
{
    return QApplication::applicationDirPath() + QStringLiteral("/sample%1.bmp").arg(number);
}

// The bytes of the area's persistent bitmap, top row first.
QByteArray Bitmap(PictureBox& box)
{
    const std::span<const std::byte> bytes = std::as_bytes(runtime::PixelsOf(box.ImageHandle()).cells);
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

bool SameColours(const QByteArray& bitmap, const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (bitmap.size() != 4 * image.width() * image.height())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            runtime::RGBQUAD cell{};
            std::memcpy(&cell, bitmap.constData() + 4 * (y * image.width() + x), sizeof cell);
            if (qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue) != (image.pixel(x, y) | 0xFF000000u))
                return false;
        }
    }
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_form.show();
        m_form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    }

    template <typename Widget>
    Widget* Find(const QString& name)
    {
        return m_form.findChild<Widget*>(name);
    }

    // While a test runs no dialog ever opens: prompts answer from a script, messages are recorded.
    runtime::forms::ScopedMsgBoxRecorder m_messages;
    Form1 m_form;
};

TEST_F(WindowTest, ControlsStandAtTheirDesignedPlacesWithTheirCaptions)
{
    EXPECT_EQ(m_form.size(), QSize(568, 360));
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）"));
    for (const window::DesignedControl& control : window::Form1Controls) {
        const QString name = QString::fromStdString(window::DesignName(control));
        SCOPED_TRACE(name.toStdString());
        QWidget* widget = Find<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(),
                  QRect(control.Left / 15, control.Top / 15, control.Width / 15, control.Height / 15));
        if (name.startsWith(QStringLiteral("Command"))) {
            auto* button = qobject_cast<CommandButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->Caption(), control.Caption);
        } else if (name.startsWith(QStringLiteral("Label"))) {
            auto* label = qobject_cast<Label*>(widget);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->Caption(), control.Caption);
        } else {
            EXPECT_NE(qobject_cast<PictureBox*>(widget), nullptr);
        }
    }
}

TEST_F(WindowTest, NothingMovesWhenTheWindowIsResized)
{
    std::vector<QRect> before;
    for (const QWidget* child : m_form.findChildren<QWidget*>())
        before.push_back(child->geometry());
    m_form.resize(900, 700);
    m_form.resize(300, 200);
    std::vector<QRect> after;
    for (const QWidget* child : m_form.findChildren<QWidget*>())
        after.push_back(child->geometry());
    EXPECT_EQ(after, before);
}

TEST_F(WindowTest, TabWalksTheFocusOrderAndShiftTabWalksItBack)
{
    const std::vector<QString> forward = {
        "Picture1",    "Picture2",    "Picture3",    "Command2",    "Command3",    "Command4",
        "Command5",    "Command6(0)", "Command6(1)", "Command6(2)", "Command6(3)", "Command7(0)",
        "Command7(1)", "Command7(2)", "Command7(3)", "Command8",    "Command1",
    };
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("Command1")) << "focus at start";

    std::vector<QString> visited;
    for (std::size_t step = 0; step < forward.size(); ++step) {
        QTest::keyClick(m_form.windowHandle(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(visited, forward);

    std::vector<QString> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back("Command1");
    visited.clear();
    for (std::size_t step = 0; step < backward.size(); ++step) {
        QTest::keyClick(m_form.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        visited.push_back(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(visited, backward);
}

TEST_F(WindowTest, StartupFixesTheExtentAndShowsTheFirstTwoSamples)
{
    EXPECT_EQ(m_form.MaxX, 255);
    EXPECT_EQ(m_form.MaxY, 99);
    EXPECT_EQ(m_form.BasePath, runtime::forms::App::Path() + u"/");
    EXPECT_TRUE(SameColours(Bitmap(*m_form.Picture1), QImage(SamplePath(1))));
    EXPECT_TRUE(SameColours(Bitmap(*m_form.Picture2), QImage(SamplePath(2))));
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST(Form1BasePath, EndsInExactlyOneSeparator)
{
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
        EXPECT_EQ(Form1::MakeBasePath(test.appPath, test.separator), test.expected);
    }
}

TEST_F(WindowTest, SampleButtonsLoadTheirPictureIntoTheirArea)
{
    const struct {
        const char* button;
        int sample;
        bool intoFirstArea;
    } cases[] = {
        {"Command6(3)", 4, true}, {"Command6(2)", 3, true}, {"Command6(0)", 1, true},
        {"Command7(0)", 1, false}, {"Command7(1)", 2, false}, {"Command7(3)", 4, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button);
        const QByteArray otherBefore = Bitmap(test.intoFirstArea ? *m_form.Picture2 : *m_form.Picture1);
        QTest::mouseClick(Find<CommandButton>(test.button), Qt::LeftButton);
        PictureBox& target = test.intoFirstArea ? *m_form.Picture1 : *m_form.Picture2;
        PictureBox& other = test.intoFirstArea ? *m_form.Picture2 : *m_form.Picture1;
        EXPECT_TRUE(SameColours(Bitmap(target), QImage(SamplePath(test.sample))));
        const QByteArray otherAfter = Bitmap(other);
        EXPECT_EQ(otherAfter, otherBefore);
    }
    EXPECT_TRUE(m_messages.Messages().empty());
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）")) << "loading starts no blend";
}

TEST_F(WindowTest, BlendButtonsShowTheirResultAndTheTimeAndClearEmptiesTheResult)
{
    const QByteArray empty = Bitmap(*m_form.Picture3);
    runtime::forms::ScopedInputBoxScript prompts({u"127"});
    std::set<QByteArray> results;
    for (const char* button : {"Command1", "Command2", "Command3", "Command4", "Command5"}) {
        SCOPED_TRACE(button);
        m_form.SetCaption(u"");
        QTest::mouseClick(Find<CommandButton>(button), Qt::LeftButton);
        EXPECT_TRUE(m_form.Caption().starts_with(CaptionPrefix));
        EXPECT_TRUE(m_form.Caption().ends_with(u"ミリ秒"));
        results.insert(Bitmap(*m_form.Picture3));
    }
    ASSERT_EQ(prompts.Calls().size(), 1u) << "only the weighted blend asks";
    EXPECT_EQ(results.size(), 5u) << "each rule gives its own picture from the first two samples";

    QTest::mouseClick(Find<CommandButton>("Command8"), Qt::LeftButton);
    const QByteArray cleared = Bitmap(*m_form.Picture3);
    EXPECT_EQ(cleared, empty);
    QTest::mouseClick(Find<CommandButton>("Command8"), Qt::LeftButton);
    EXPECT_EQ(Bitmap(*m_form.Picture3), empty);
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, AverageButtonPutsTheAverageOfBothSamplesIntoTheResult)
{
    QTest::mouseClick(m_form.Command2, Qt::LeftButton);
    const QImage base = QImage(SamplePath(1)).convertToFormat(QImage::Format_RGB32);
    const QImage top = QImage(SamplePath(2)).convertToFormat(QImage::Format_RGB32);
    QImage expected(base.size(), QImage::Format_RGB32);
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb b = base.pixel(x, y);
            const QRgb t = top.pixel(x, y);
            expected.setPixel(x, y, qRgb((qRed(b) + qRed(t)) / 2, (qGreen(b) + qGreen(t)) / 2, (qBlue(b) + qBlue(t)) / 2));
        }
    }
    EXPECT_TRUE(SameColours(Bitmap(*m_form.Picture3), expected));
}

TEST_F(WindowTest, SpaceAndEnterOnTheFocusedFirstButtonOpenTheStrengthPrompt)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        runtime::forms::ScopedInputBoxScript prompts({std::nullopt});
        m_form.Command1->setFocus();
        QTest::keyClick(m_form.Command1, key);
        ASSERT_EQ(prompts.Calls().size(), 1u);
        EXPECT_EQ(prompts.Calls()[0].Prompt, u"ブレンドする強さ（0-255)");
        EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）")) << "cancel changes nothing";
    }
}

TEST_F(WindowTest, ClicksOnLabelsAndPictureAreasDoNothing)
{
    const QByteArray result = Bitmap(*m_form.Picture3);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_form.Label1, m_form.Label2, m_form.Picture1,
                                                           m_form.Picture2, m_form.Picture3})
        QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）"));
    EXPECT_EQ(Bitmap(*m_form.Picture3), result);
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(WindowTest, AMissingOrBrokenSampleIsReportedAndTheAreaKeepsItsPicture)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile broken(folder.filePath("sample2.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM not really a bitmap");
    broken.close();
    m_form.BasePath = folder.path().toStdU16String() + u"/";

    const QByteArray before = Bitmap(*m_form.Picture1);
    for (const char* button : {"Command6(0)", "Command6(1)"}) {
        SCOPED_TRACE(button);
        QTest::mouseClick(Find<CommandButton>(button), Qt::LeftButton);
        const QByteArray after = Bitmap(*m_form.Picture1);
        EXPECT_EQ(after, before);
    }
    ASSERT_EQ(m_messages.Messages().size(), 2u);
    EXPECT_EQ(m_messages.Messages()[0], u"サンプル画像「" + m_form.BasePath + u"sample1.bmp」を読み込めませんでした。");
    EXPECT_EQ(m_messages.Messages()[1], u"サンプル画像「" + m_form.BasePath + u"sample2.bmp」を読み込めませんでした。");
}

TEST(SamplePictures, AreFourDistinct256By100TwentyFourBitBitmaps)
{
    std::set<QByteArray> contents;
    for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE(number);
        QFile file(SamplePath(number));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), 54);
        EXPECT_TRUE(bytes.startsWith("BM"));
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), 24) << "bits per pixel";
        const QImage image = QImage::fromData(bytes);
        EXPECT_EQ(image.size(), QSize(256, 100));
        contents.insert(bytes);
    }
    EXPECT_EQ(contents.size(), 4u);
}

} // namespace
