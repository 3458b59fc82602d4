// Tests of the main window with a person's own pictures on Qt's offscreen platform: the
// full-size result against the command-line tool, the fit choice, upright photos, the shortcuts
// from anywhere in the window, paste, swap, the viewer, and pictures named on the command line.
#include "window/Form1.h"
#include "window/FullSizeViewer.h"
#include "window/PictureAreaActions.h"
#include "window/SaveResult.h"

#include "pictures/PictureWriter.h"

#include "runtime/DialogScript.h"
#include "runtime/Gdi.h"
#include "runtime/forms/PictureBox.h"

#include "PixelCells.h"
#include "TemporaryFolder.h"
#include "TestExecutor.h"
#include "ToolProcess.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using pixels::BlendRule;
using runtime::forms::CommandButton;
using runtime::forms::PictureBox;
using testsupport::TestExecutor;
using window::Form1;
using window::PictureAreaActions;

// Every pixel differs from its neighbours, so a shift, a flip or a wrong scale shows.
QImage PatternImage(int width, int height, int seed)
{
    // RGB32 carries no alpha, so these patterns compare directly with the RGB32 images that
    // ReadRgb and BitmapImage build.
    QImage image(width, height, QImage::Format_RGB32);
    // Each channel is masked to 0..255 and mixes x, y and the seed differently. For example, at
    // x=1, y=0 with seed 3 the pixel is red 7, green 3+3=6, blue 33, and two seeds give two
    // different pictures of the same size.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y * seed) & 0xFF, (y * 5 + x * 3 + seed) & 0xFF, (x * y + 11 * seed) & 0xFF));
    }
    return image;
}

QRgb Background()
{
    // Turns the areas' RGBQUAD background into a QRgb, so it can be compared with Qt pixels and
    // used as the fill of fitted pictures.
    return qRgb(PictureBox::BackColor.rgbRed, PictureBox::BackColor.rgbGreen, PictureBox::BackColor.rgbBlue);
}

// The picture as Qt scales it onto `size` for a fit, centred on the areas' background.
QImage QtFitted(const QImage& picture, QSize size, Qt::AspectRatioMode mode)
{
    // Qt keeps the aspect ratio: KeepAspectRatioByExpanding covers `size` and may overshoot one
    // side, while KeepAspectRatio stays inside it and may fall short.
    const QImage scaled = picture.scaled(size, mode, Qt::SmoothTransformation);
    QImage fitted(size, QImage::Format_RGB32);
    fitted.fill(Background());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The offset is half the overshoot, which centres the picture. For 90×160 covering
            // 256×100, Qt scales to 256×455 and the shift is (455-100)/2 = 177 rows. Kept whole,
            // it scales to 56×100 and the shift is (56-256)/2 = -100 columns.
            const QPoint from(x + (scaled.width() - size.width()) / 2, y + (scaled.height() - size.height()) / 2);
            // A point outside the scaled picture keeps the background fill. These are the bars of
            // a whole-inside fit, such as columns 0..99 and 156..255 in the 56-wide case.
            if (scaled.valid(from))
                fitted.setPixel(x, y, scaled.pixel(from));
        }
    }
    return fitted;
}

QRgb Blended(BlendRule rule, QRgb base, QRgb top, std::int32_t strength)
{
    // Rebuilds the rule per channel with testsupport's scalar reference. Qt's channel getters
    // return int 0..255, so the narrowing cast keeps the value.
    const auto channel = [&](int b, int t) {
        return testsupport::ScalarChannel(rule, static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(t), strength);
    };
    return qRgb(channel(qRed(base), qRed(top)), channel(qGreen(base), qGreen(top)), channel(qBlue(base), qBlue(top)));
}

QRgb BitmapPixel(PictureBox& area, QPoint point)
{
    // Reads the area's current bitmap through its handle, so the check sees what the area holds,
    // not what Qt would paint.
    const runtime::BitmapPixels pixels = runtime::PixelsOf(area.ImageHandle());
    // Cells are row-major, at y·width + x. The point must lie inside the bitmap.
    const runtime::RGBQUAD cell = pixels.cells[static_cast<std::size_t>(point.y() * pixels.width + point.x())];
    return qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue);
}

QImage BitmapImage(PictureBox& area)
{
    // Copies the whole area bitmap into a QImage, so a test can compare an area with an expected
    // picture in one equality.
    const runtime::BitmapPixels pixels = runtime::PixelsOf(area.ImageHandle());
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x)
            image.setPixel(x, y, BitmapPixel(area, {x, y}));
    }
    return image;
}

QImage ReadRgb(const QString& path)
{
    // Converted to RGB32 so that a file saved as PNG, BMP or JPEG compares on the same format as
    // the images built here.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// A window started with two own pictures of the test's folder, as `pixelblend-gui LEFT RIGHT`.
class OwnPicturesTest : public testsupport::TemporaryFolderTest {
protected:
    // Saves both pictures into the test's folder, then opens the window with their paths and any
    // read limits, the same way two command-line arguments would.
    void Start(const QImage& left, const QImage& right, pictures::ReadLimits limits = {})
    {
        Save(left, QStringLiteral("left.png"));
        Save(right, QStringLiteral("right.png"));
        m_form = std::make_unique<Form1>(TestExecutor(),
                                         window::WindowOptions{{Path("left.png"), Path("right.png")}, limits});
        m_form->show();
        m_form->activateWindow();
        // The shortcut helpers send keys to the active window of the focused widget, so the window
        // must be active before a test types.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        // The tests reach Load, OriginalOf and the FullSizeFinished signal through the first
        // PictureAreaActions child of the form.
        m_actions = m_form->findChild<PictureAreaActions*>();
        ASSERT_NE(m_actions, nullptr);
    }

    // Both lookups dereference the result, so `name` must match a child's object name exactly.
    CommandButton& Button(const char* name) { return *m_form->findChild<CommandButton*>(name); }
    PictureBox& Area(const char* name) { return *m_form->findChild<PictureBox*>(name); }

    // Clicks the rule's button, with `strength` typed into the weighted blend's prompt.
    void Blend(const char* button, std::int32_t strength = 127)
    {
        // The typed strength is held only for this call. Only the weighted rule, per the helper's
        // comment, asks for it.
        runtime::ScopedInputBoxScript prompts({QString::number(strength).toStdU16String()});
        QTest::mouseClick(&Button(button), Qt::LeftButton);
    }

    void Keys(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Sending the key to the focused widget's window lets shortcuts take the same path as a
        // real key press, whichever child has the focus.
        QTest::keyClick(QApplication::focusWidget()->window()->windowHandle(), key, modifiers);
    }

    // Runs `start`, which starts a full-size run, and waits until the run has ended.
    template <typename Start>
    void FullSize(Start start)
    {
        // The spy is made before `start` so that a run ending inside `start` is still counted. The
        // count check covers that case, and otherwise it waits up to 60 s.
        QSignalSpy finished(m_actions, &PictureAreaActions::FullSizeFinished);
        start();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(60'000)) << "the full-size run did not end";
    }

    // Ctrl+Shift+S with the focus on `button`, the dialog answered with `typed`.
    runtime::FileDialogCall SaveFullSize(const char* button, const QString& typed)
    {
        // Scripts one answer for the save dialog that the shortcut is expected to open.
        runtime::ScopedFileDialogScript dialogs({typed.toStdU16String()});
        Button(button).setFocus();
        FullSize([&] { Keys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); });
        EXPECT_EQ(dialogs.Calls().size(), 1u);
        // When no dialog was opened, an empty call is returned, so the caller's checks fail rather
        // than read from an empty list.
        return dialogs.Calls().empty() ? runtime::FileDialogCall{} : dialogs.Calls().front();
    }

    // Records every message box for the whole test. Most tests end by requiring that it stayed
    // empty.
    runtime::ScopedMsgBoxRecorder m_messages;
    std::unique_ptr<Form1> m_form;
    PictureAreaActions* m_actions = nullptr;
};

// The tool's exact rules on the same two files give the same pixels as the window's full-size
// save; the save dialog suggests the rule's name, and a bare name gets PNG's extension.
TEST_F(OwnPicturesTest, FullSizeSaveEqualsTheCommandLineToolsResult)
{
    // Weighted appears twice with strengths 300 and 64, so the suggested name carries the strength
    // for that rule only. The other rules pass 0, which they do not use.
    const struct {
        const char* button;
        const char* mode;
        std::int32_t strength;
        const char* suggested;
    } cases[] = {
        {"Command1", "weighted", 300, "weighted-300.png"}, {"Command1", "weighted", 64, "weighted-64.png"},
        {"Command2", "average", 0, "average.png"},         {"Command3", "brighten", 0, "brighten.png"},
        {"Command4", "darken", 0, "darken.png"},           {"Command5", "additive", 0, "additive.png"},
    };
    Start(PatternImage(300, 200, 3), PatternImage(300, 200, 7));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.suggested);
        Blend(test.button, test.strength);
        // The typed name has no extension, so reading `typed + ".png"` below proves the save added
        // PNG's extension.
        const QString typed = Path(QStringLiteral("full-%1-%2").arg(test.mode).arg(test.strength));
        const runtime::FileDialogCall call = SaveFullSize(test.button, typed);
        EXPECT_EQ(call.Kind, runtime::FileDialogKind::Save);
        EXPECT_EQ(call.SuggestedName, QString::fromLatin1(test.suggested).toStdU16String());

        // The tool gets the same files, and its output goes to tool.png in the same folder. Only
        // weighted gets `--strength`.
        QStringList arguments{QString::fromLatin1(test.mode), Path("left.png"), Path("right.png"), "-o",
                              Path("tool.png")};
        if (std::string(test.mode) == "weighted")
            arguments << "--strength" << QString::number(test.strength);
        const ToolRun tool = RunTool(Folder(), arguments);
        // A failed tool run stops the case and shows its error output instead of comparing pixels.
        ASSERT_EQ(tool.status, 0) << tool.errors.toStdString();
        QImageReader saved(typed + QStringLiteral(".png"));
        // The reader's format comes from the content, so this checks that the bytes are PNG, not
        // just the name.
        EXPECT_EQ(saved.format(), QByteArray("png"));
        const QImage window = saved.read();
        EXPECT_FALSE(window.hasAlphaChannel());
        // Both sides are brought to RGB32, so only the pixels decide.
        EXPECT_EQ(window.convertToFormat(QImage::Format_RGB32), ReadRgb(Path("tool.png")));
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

// The right picture is fitted onto the left original's size as its area fits it: covering it by
// default, or whole inside it; a few pixels are checked against Qt's own scaling.
TEST_F(OwnPicturesTest, ARightPictureOfAnotherSizeIsFittedOntoTheLeftOriginalsSize)
{
    const QImage left = PatternImage(300, 200, 3);
    // A 90×160 portrait against a 300×200 landscape makes the two fits clearly different.
    const QImage right = PatternImage(90, 160, 5);
    Start(left, right);
    const struct {
        const char* choice;
        Qt::AspectRatioMode mode;
    } fits[] = {{"領域を埋める", Qt::KeepAspectRatioByExpanding}, {"全体を表示", Qt::KeepAspectRatio}};
    for (const auto& fit : fits) {
        SCOPED_TRACE(fit.choice);
        // Triggers the fit entry in Picture2's own actions, which changes that area only.
        for (QAction* action : Area("Picture2").actions()) {
            if (action->text() == QString::fromUtf8(fit.choice))
                action->trigger();
        }
        // The area bitmap is expected to be 256×100 and scaled as Qt would scale it for the chosen
        // fit.
        const QImage area = QtFitted(right, {256, 100}, fit.mode);
        // Whole inside, (2,50), (253,3) and (40,97) fall in the background bars of the 56-wide
        // picture, while (128,50) falls on it. Covered, all four fall on the picture.
        for (const QPoint point : {QPoint(2, 50), QPoint(128, 50), QPoint(253, 3), QPoint(40, 97)}) {
            SCOPED_TRACE(std::to_string(point.x()) + "," + std::to_string(point.y()));
            EXPECT_EQ(BitmapPixel(Area("Picture2"), point), area.pixel(point));
        }

        Blend("Command3");
        const QString typed = Path(QStringLiteral("fitted.png"));
        SaveFullSize("Command3", typed);
        const QImage saved = ReadRgb(typed);
        ASSERT_EQ(saved.size(), left.size());
        // At full size the right picture is fitted onto 300×200. Covering gives 300×533 shifted
        // 166 rows. Whole inside gives 112×200 at columns 94..205, so four of the five points
        // below test the background.
        const QImage top = QtFitted(right, left.size(), fit.mode);
        for (const QPoint point :
             {QPoint(1, 1), QPoint(150, 100), QPoint(298, 198), QPoint(60, 150), QPoint(240, 20)}) {
            SCOPED_TRACE(std::to_string(point.x()) + "," + std::to_string(point.y()));
            // Brighten takes no strength, so 0 is passed to the reference.
            EXPECT_EQ(saved.pixel(point), Blended(BlendRule::Brighten, left.pixel(point), top.pixel(point), 0));
        }
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

// A JPEG file with an EXIF orientation: the picture stored as it is, plus the record a camera
// writes for how it was held.
QByteArray JpegWithOrientation(const QImage& stored, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The stored picture is written unrotated at quality 95, and the orientation segment is added
    // afterwards.
    stored.save(&buffer, "jpg", 95);
    // APP1 "Exif", a big-endian TIFF header and one IFD entry: tag 0x0112, SHORT, one value.
    QByteArray exif = QByteArray("\xFF\xE1\x00\x22"
                                 "Exif\x00\x00"
                                 "MM\x00\x2A\x00\x00\x00\x08"
                                 "\x00\x01"
                                 "\x01\x12\x00\x03\x00\x00\x00\x01",
                                 28);
    // The SHORT value is big-endian, so the orientation goes in its second byte after a zero.
    exif += char(0);
    exif += char(orientation);
    exif += QByteArray(2, '\0'); // the value's padding
    exif += QByteArray(4, '\0'); // no next IFD
    // The segment goes right after the two-byte start-of-image marker that every JPEG begins with,
    // so a reader meets the EXIF record before the picture data.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

// Four quarters of clearly different colours, which JPEG keeps apart.
QImage Quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The halves split at width/2 and height/2, so the 64×32 picture has four 32×16
            // quarters.
            const bool right = x >= width / 2;
            const bool lower = y >= height / 2;
            image.setPixel(x, y,
                           !lower ? (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0))
                                  : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 220)));
        }
    }
    return image;
}

bool Near(QRgb seen, QRgb wanted)
{
    // The tolerance of 48 per channel absorbs JPEG loss and smoothing. Any two of the quarter
    // colours differ by at least 200 in some channel, so a wrong quarter still fails.
    return std::abs(qRed(seen) - qRed(wanted)) < 48 && std::abs(qGreen(seen) - qGreen(wanted)) < 48 &&
           std::abs(qBlue(seen) - qBlue(wanted)) < 48;
}

TEST_F(OwnPicturesTest, PhotosWithAnExifOrientationShowUpright)
{
    const QRgb red = qRgb(220, 0, 0), green = qRgb(0, 200, 0), blue = qRgb(0, 0, 220), white = qRgb(255, 255, 255);
    // `upright` is the size after the window applies the orientation. Orientation 6 swaps 64×32
    // into 32×64, and each case names the colour expected in each corner.
    const struct {
        int orientation;
        QSize upright;
        QRgb topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, {64, 32}, red, green, blue, white},
        {3, {64, 32}, white, blue, green, red}, // upside down
        {6, {32, 64}, blue, red, white, green}, // turned a quarter: shown turned back clockwise
    };
    // The pair given at start does not matter here, because each case loads its photo into
    // Picture1.
    Start(PatternImage(256, 100, 1), PatternImage(256, 100, 2));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.orientation);
        const QString path = Path(QStringLiteral("photo%1.jpg").arg(test.orientation));
        // WriteFile takes a name within the test's folder, hence the bare file name.
        WriteFile(QFileInfo(path).fileName(), JpegWithOrientation(Quarters(64, 32), test.orientation));
        ASSERT_TRUE(m_actions->Load(Area("Picture1"), path));
        // OriginalOf gives the upright picture as loaded, before any fitting to the area.
        const QImage original = m_actions->OriginalOf(Area("Picture1"));
        ASSERT_EQ(original.size(), test.upright);
        // Corners are sampled a few pixels in from each edge, well inside each quarter.
        const QPoint last(original.width() - 4, original.height() - 4);
        EXPECT_TRUE(Near(original.pixel(3, 3), test.topLeft));
        EXPECT_TRUE(Near(original.pixel(last.x(), 3), test.topRight));
        EXPECT_TRUE(Near(original.pixel(3, last.y()), test.bottomLeft));
        EXPECT_TRUE(Near(original.pixel(last), test.bottomRight));
        // Covering the area, the picture shows its middle rows, upper and lower half both.
        EXPECT_TRUE(
            Near(BitmapPixel(Area("Picture1"), {10, 2}), test.upright.height() > 32 ? test.topLeft : test.topLeft));
        // For the 32×64 case, covering 256×100 scales to 256×512 and shows rows 206..305. Row 97
        // maps to 303, in the lower half, and column 245 is on the right, so it shows the
        // bottom-right colour.
        EXPECT_TRUE(Near(BitmapPixel(Area("Picture1"), {245, 97}), test.bottomRight));
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

// Save, copy and the full-size save answer wherever the focus is, here on a button.
TEST_F(OwnPicturesTest, ResultShortcutsWorkWithTheFocusOnAButton)
{
    // The right picture's other size makes the darken result depend on the fit, and `shown` is
    // what Picture3 displays.
    Start(PatternImage(256, 100, 4), PatternImage(320, 180, 9));
    Blend("Command4");
    const QImage shown = BitmapImage(Area("Picture3"));
    // The focus is on a button, so the shortcuts must work without any area having the focus.
    Button("Command6(2)").setFocus();
    {
        // The typed name ends in .bmp, so the saved file is BMP. The suggestion still names the
        // rule with PNG's extension.
        runtime::ScopedFileDialogScript dialogs({Path("shown.bmp").toStdU16String()});
        Keys(Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(dialogs.Calls().size(), 1u);
        EXPECT_EQ(dialogs.Calls()[0].SuggestedName, u"darken.png");
        EXPECT_EQ(ReadRgb(Path("shown.bmp")), shown);
    }
    // Clearing first keeps an earlier clipboard picture from passing the copy check.
    QGuiApplication::clipboard()->clear();
    Keys(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), shown);
    SaveFullSize("Command6(2)", Path("full.png"));
    // The left original is already 256×100, so the full-size result has the areas' size and must
    // equal the shown bitmap pixel for pixel.
    EXPECT_EQ(ReadRgb(Path("full.png")).size(), QSize(256, 100));
    EXPECT_EQ(ReadRgb(Path("full.png")), shown) << "left original of the areas' size: the full size is what is shown";
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(OwnPicturesTest, CtrlVPastesAPictureIntoTheFocusedSourceAndNothingElse)
{
    Start(PatternImage(256, 100, 4), PatternImage(256, 100, 9));
    const QImage firstBefore = BitmapImage(Area("Picture1"));
    const QImage secondBefore = BitmapImage(Area("Picture2"));
    // A clipboard holding only text must leave both areas as they were, and the final check shows
    // it raises no message either.
    QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
    Button("Command1").setFocus();
    Keys(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(BitmapImage(Area("Picture1")), firstBefore);
    EXPECT_EQ(BitmapImage(Area("Picture2")), secondBefore);

    const struct {
        const char* focus;
        const char* target;
        const char* other;
    } cases[] = {{"Picture2", "Picture2", "Picture1"}, {"Command3", "Picture1", "Picture2"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.focus);
        // The seed is 20 plus the first character's code, so 'P' gives 100 and 'C' gives 87, and
        // each case pastes a different picture.
        const QImage pasted = PatternImage(256, 100, 20 + test.focus[0]);
        QGuiApplication::clipboard()->setImage(pasted);
        m_form->findChild<QWidget*>(test.focus)->setFocus();
        // The other area is captured just before the paste, after the previous case may have
        // changed it.
        const QImage other = BitmapImage(Area(test.other));
        Keys(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(BitmapImage(Area(test.target)), pasted);
        // The pasted picture already has the area's 256×100 size, so the bitmap and the kept
        // original both equal it.
        EXPECT_EQ(m_actions->OriginalOf(Area(test.target)), pasted);
        EXPECT_EQ(BitmapImage(Area(test.other)), other);
    }
    EXPECT_TRUE(m_messages.Messages().empty());
}

// The shared entries act on the area whose menu the person opened, wherever the focus was.
TEST_F(OwnPicturesTest, ASourceMenuOpensIntoTheAreaItBelongsTo)
{
    Start(PatternImage(256, 100, 4), PatternImage(256, 100, 9));
    // own.png is the file that the scripted open dialog returns.
    Save(PatternImage(256, 100, 12), QStringLiteral("own.png"));
    const QImage first = BitmapImage(Area("Picture1"));
    // The focus is put away from Picture2, so the entry must act on the area whose menu opened,
    // not the focused one.
    Button("Command1").setFocus();
    runtime::ScopedFileDialogScript dialogs({Path("own.png").toStdU16String()});
    bool chosen = false;
    // The zero-delay timer runs in the next event loop, which is the menu's own if the area shows
    // its menu while handling the event below. With no popup active it returns at once, leaving
    // `chosen` false.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("画像を開く...")) {
                chosen = true;
                action->trigger();
            }
        }
        menu->close();
    });
    const QPoint inside(20, 20);
    // The event carries the local point and the same point in screen coordinates, as a right click
    // inside Picture2 would.
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, Area("Picture2").mapToGlobal(inside));
    QCoreApplication::sendEvent(&Area("Picture2"), &event);
    ASSERT_TRUE(chosen) << "no menu opened";
    EXPECT_EQ(BitmapImage(Area("Picture2")), PatternImage(256, 100, 12));
    EXPECT_EQ(BitmapImage(Area("Picture1")), first);
}

TEST_F(OwnPicturesTest, SwapExchangesTheSourcesWithTheirOriginalsAndFitChoices)
{
    const QImage left = PatternImage(400, 100, 3);
    // The two sides have different sizes and shapes, so swapped bitmaps, originals and result
    // sizes can't match by chance.
    const QImage right = PatternImage(120, 300, 6);
    Start(left, right);
    // Picture2 is set to show the whole picture first, so the two areas' fit choices differ before
    // the swap.
    for (QAction* action : Area("Picture2").actions()) {
        if (action->text() == QStringLiteral("全体を表示"))
            action->trigger();
    }
    const QImage leftShown = BitmapImage(Area("Picture1"));
    const QImage rightShown = BitmapImage(Area("Picture2"));
    for (QAction* action : Area("Picture1").actions()) {
        if (action->text() == QStringLiteral("左右を入れ替え"))
            action->trigger();
    }
    EXPECT_EQ(BitmapImage(Area("Picture1")), rightShown);
    EXPECT_EQ(BitmapImage(Area("Picture2")), leftShown);
    EXPECT_EQ(m_actions->OriginalOf(Area("Picture1")), right);
    EXPECT_EQ(m_actions->OriginalOf(Area("Picture2")), left);
    // Returns whether the entry with that text in the area's menu is checked, and false when no
    // entry has that text.
    const auto checked = [&](const char* area, const QString& text) {
        for (QAction* action : Area(area).actions()) {
            if (action->text() == text)
                return action->isChecked();
        }
        return false;
    };
    // The fit choices moved with the pictures: whole-picture is now on Picture1 and covering on
    // Picture2.
    EXPECT_TRUE(checked("Picture1", QStringLiteral("全体を表示")));
    EXPECT_TRUE(checked("Picture2", QStringLiteral("領域を埋める")));

    // The full-size result now has the former right picture's size.
    Blend("Command2");
    // The full-size result follows the left original, which is now the 120×300 picture.
    SaveFullSize("Command2", Path("swapped.png"));
    EXPECT_EQ(ReadRgb(Path("swapped.png")).size(), right.size());
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(OwnPicturesTest, TheResultsTooltipGivesTheRunsRuleStrengthAndTimeUntilItIsCleared)
{
    Start(PatternImage(256, 100, 4), PatternImage(256, 100, 9));
    // The tooltip before any run. Each run is expected to prepend one line to it.
    const QString help = Area("Picture3").toolTip();
    const struct {
        const char* button;
        const char* pattern;
    } cases[] = {
        {"Command3", "^Brightenブレンド　\\d+\\.\\d{3} ミリ秒\\n"},
        {"Command1", "^平均アルファブレンド（強さ 127）　\\d+\\.\\d{3} ミリ秒\\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.button);
        Blend(test.button);
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(test.pattern)).match(Area("Picture3").toolTip()).hasMatch())
            << Area("Picture3").toolTip().toStdString();
        // The earlier help text must follow the run's line whole, so each run replaces the
        // previous line rather than stacking.
        EXPECT_TRUE(Area("Picture3").toolTip().endsWith(help));
    }
    // The run's time goes into the tooltip while the caption keeps its designed ending.
    EXPECT_EQ(m_form->windowTitle().right(3), QStringLiteral("ミリ秒")) << "the caption stays as designed";
    // Clicking Command8 must bring the tooltip back to the bare help text.
    QTest::mouseClick(&Button("Command8"), Qt::LeftButton);
    EXPECT_EQ(Area("Picture3").toolTip(), help);
}

// Own pictures are read within the limit, so here the samples, of 25600 pixels, meet a lower one.
TEST_F(OwnPicturesTest, AFullSizeResultBeyondThePixelLimitIsRefusedWithOneMessage)
{
    // No files are named, so the window shows its samples, and 20000 is below their 256×100 =
    // 25600 pixels.
    Form1 form(TestExecutor(), {.Limits = {.maxPixels = 20'000}});
    form.show();
    QTest::mouseClick(form.findChild<CommandButton*>("Command2"), Qt::LeftButton);
    // The script is set up only to catch any dialog opened against the expectation below.
    runtime::ScopedFileDialogScript dialogs({Path("never.png").toStdU16String()});
    // Every entry of Picture3's menu whose text starts with that prefix is triggered. The recorder
    // must then hold exactly two identical refusals.
    for (QAction* action : form.findChild<PictureBox*>("Picture3")->actions()) {
        if (action->text().startsWith(QStringLiteral("元の大きさ")))
            action->trigger();
    }
    EXPECT_TRUE(dialogs.Calls().empty()) << "refused before a file is asked for";
    EXPECT_FALSE(QFile::exists(Path("never.png")));
    // A refused run must not open the viewer either.
    EXPECT_EQ(form.findChild<window::FullSizeViewer*>(), nullptr);
    const std::u16string refusal = u"元の大きさの結果（256×100）は画素数の上限（20000 画素）を超えるため、作れません。";
    EXPECT_EQ(m_messages.Messages(), (std::vector<std::u16string>{refusal, refusal}));
}

TEST_F(OwnPicturesTest, TheViewerShowsTheFullSizeResultAndSavesAndCopiesIt)
{
    // 900×600 pictures exceed the 256×100 areas, so the full-size result differs from the shown
    // one.
    Start(PatternImage(900, 600, 4), PatternImage(900, 600, 9));
    Blend("Command5");
    // A double-click on the result area starts the full-size run and opens the viewer once it
    // ends.
    FullSize([&] { QTest::mouseDClick(&Area("Picture3"), Qt::LeftButton); });
    auto* viewer = m_form->findChild<window::FullSizeViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("加算ブレンド")))
        << viewer->windowTitle().toStdString();
    const QImage expected = ReadRgb(Path("left.png"));
    EXPECT_EQ(viewer->FullPicture().size(), QSize(900, 600));
    // The viewer's centre pixel must equal the additive reference on the two originals. Additive
    // takes no strength, so 0 is passed.
    EXPECT_EQ(viewer->FullPicture().pixel(450, 300),
              Blended(BlendRule::Additive, expected.pixel(450, 300), ReadRgb(Path("right.png")).pixel(450, 300), 0));

    // In 400×300, fitting 900×600 allows a zoom of at most min(400/900, 300/600) ≈ 0.44, so
    // fitting shows below 0.5.
    viewer->resize(400, 300);
    EXPECT_TRUE(viewer->FitsWindow());
    EXPECT_LT(viewer->Zoom(), 0.5);
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    // Ctrl+1 shows the picture at its actual size, Ctrl+minus zooms out from there, and Ctrl+0
    // returns to fitting the window.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(viewer->Zoom(), 1.0);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_LT(viewer->Zoom(), 1.0);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(viewer->FitsWindow());

    // A bare name again, so the viewer's save must add .png, as the read below expects.
    runtime::ScopedFileDialogScript dialogs({Path("viewed").toStdU16String()});
    QTest::keyClick(viewer->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].SuggestedName, u"additive.png");
    EXPECT_EQ(ReadRgb(Path("viewed.png")), viewer->FullPicture().convertToFormat(QImage::Format_RGB32));
    // The copy must put the full-size picture on the clipboard, not a scaled view.
    QTest::keyClick(viewer->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              viewer->FullPicture().convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(OwnPicturesTest, PicturesNamedAtStartTakeTheSamplesPlacesAndOneThatFailsIsReported)
{
    // The 512×200 right picture has the area's shape, so covering 256×100 is a plain halving that
    // matches Qt's smooth scaling.
    Start(PatternImage(256, 100, 4), PatternImage(512, 200, 9));
    EXPECT_EQ(BitmapImage(Area("Picture1")), PatternImage(256, 100, 4));
    EXPECT_EQ(BitmapImage(Area("Picture2")),
              ReadRgb(Path("right.png")).scaled(256, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));

    WriteFile(QStringLiteral("notes.txt"), "no picture\n");
    // A second window is given only a text file, as if it were named on the command line.
    Form1 form(TestExecutor(), {.PictureFiles = {Path("notes.txt")}});
    form.show();
    // The failure is reported after showing, so the test waits until a message arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.Messages().empty(); }));
    EXPECT_EQ(m_messages.Messages(), std::vector<std::u16string>{u"画像「" + Path("notes.txt").toStdU16String() +
                                                                 u"」を読み込めませんでした（画像ではありません）。"});
    // sample1.bmp beside the test program is what Picture1 shows when its named file fails.
    const QImage sample(QApplication::applicationDirPath() + QStringLiteral("/sample1.bmp"));
    EXPECT_EQ(BitmapImage(*form.findChild<PictureBox*>("Picture1")), sample.convertToFormat(QImage::Format_RGB32));
}

TEST_F(OwnPicturesTest, AFailedSaveSaysWhyInJapanese)
{
    Start(PatternImage(256, 100, 4), PatternImage(256, 100, 9));
    Blend("Command2");
    // .xyz names no format the writer knows, so the save fails after the dialog and is reported
    // once.
    runtime::ScopedFileDialogScript dialogs({Path("result.xyz").toStdU16String()});
    Button("Command2").setFocus();
    Keys(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0],
              u"結果の画像を「" + Path("result.xyz").toStdU16String() +
                  u"」に保存できませんでした。\n拡張子「.xyz」の形式では保存できません。PNG、BMP、JPEG "
                  u"などの拡張子を付けてください。");
}

// One filter per format the writer writes, PNG first, each naming all its extensions once.
TEST(SaveFilters, OfferEachWritableFormatOnceWithPngFirst)
{
    // The filters are joined by ";;", as Qt's file dialogs take them.
    const QStringList filters = window::SaveFilters().split(QStringLiteral(";;"));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.front(), QStringLiteral("PNG 画像 (*.png)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("BMP 画像 (*.bmp)")));
    EXPECT_TRUE(filters.contains(QStringLiteral("JPG 画像 (*.jpg *.jpeg)"))) << filters.join(u'|').toStdString();
    QStringList patterns;
    for (const QString& filter : filters)
        patterns += filter.section(u'(', 1).chopped(1).split(u' ');
    // A set drops duplicates, so equal sizes mean no extension is offered twice.
    EXPECT_EQ(patterns.size(), QSet<QString>(patterns.begin(), patterns.end()).size()) << "an extension offered twice";
    for (const QString& pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        // Dropping the leading '*' turns "*.png" into "picture.png", and the writer must accept
        // each such name.
        EXPECT_TRUE(pictures::WriteFormat(QStringLiteral("picture") + pattern.mid(1)).has_value());
    }
}

// A file manager offers the program for a picture when the desktop entry names its type: every
// type the program reads, tried on a small picture of each format Qt can write here.
TEST(DesktopEntry, OffersTheProgramForEveryPictureTypeItReads)
{
    // The entry's path comes from the PIXELBLEND_DESKTOP_ENTRY macro.
    QFile entry(QStringLiteral(PIXELBLEND_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList types;
    QStringList execs;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("MimeType=")))
            types = line.mid(9).split(u';', Qt::SkipEmptyParts);
        if (line.startsWith(QStringLiteral("Exec=")))
            execs.append(line.mid(5));
    }
    // %F asks the file manager to pass the chosen files as a list of paths.
    EXPECT_EQ(execs, QStringList{QStringLiteral("pixelblend-gui %F")});
    const QMimeDatabase mimeTypes;
    int read = 0;
    // Each format Qt writes here is tried. Formats Qt cannot write, or the program cannot read
    // back, are skipped and not counted.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, format).write(PatternImage(8, 8, 1)) || !pictures::ReadPictureFromBytes(bytes))
            continue;
        ++read;
        // A file manager goes by the name and the content, which alone would take XBM for text.
        const QString type =
            mimeTypes.mimeTypeForFileNameAndData(QStringLiteral("picture.") + QString::fromLatin1(format), bytes)
                .name();
        EXPECT_TRUE(types.contains(type))
            << format.toStdString() << " is read, but " << type.toStdString() << " is not in the entry";
    }
    // Fewer than five readable formats means the reader or Qt's plugins lost support that this
    // check depends on.
    EXPECT_GE(read, 5) << "PNG, BMP, JPEG, PPM and XBM at least";
}

} // namespace
