// Tests of the forms layer under Qt's offscreen platform: picture boxes and their persistent
// bitmaps, picture loading, the prompts and their test seams, buttons, labels and the form.
#include "runtime/DialogScript.h"
#include "runtime/Gdi.h"
#include "runtime/forms/App.h"
#include "runtime/forms/Controls.h"
#include "runtime/forms/Dialogs.h"
#include "runtime/forms/Form.h"
#include "runtime/forms/Picture.h"
#include "runtime/forms/PictureBox.h"
#include "runtime/forms/QtTranslation.h"
#include "runtime/forms/Screen.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using runtime::FileDialogKind;
using runtime::RGBQUAD;
using runtime::ScopedFileDialogScript;
using runtime::ScopedInputBoxScript;
using runtime::ScopedMsgBoxRecorder;
using namespace runtime::forms;

constexpr TwipRect DesignedBox{.Left = 240, .Top = 480, .Width = 3900, .Height = 1560};

// Every pixel differs from its neighbours in each direction, so a flip, a shift or a
// transposition shows.
QImage PatternImage(int width, int height)
{
    // Format_RGB32 has no alpha, so every pixel reads back opaque and can be compared with bitmap
    // cells whose fourth byte is 0.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each channel is masked to 0..255. For example, pixel (2, 1) gets red 74+1=75, green
            // 53+6=59 and blue 2+11=13.
            image.setPixel(x, y, qRgb((x * 37 + y) & 0xff, (y * 53 + x * 3) & 0xff, (x * y + 11) & 0xff));
        }
    }
    return image;
}

// The first cell whose colour differs from the image's pixel, as text for the failure message;
// empty when the bitmap is the image pixel for pixel (fourth byte 0).
std::string FirstDifference(runtime::HBITMAP bitmap, const QImage& image)
{
    // Sizes are compared first, so a wrongly sized bitmap is reported without indexing past its
    // cells.
    const runtime::BitmapPixels pixels = runtime::PixelsOf(bitmap);
    if (pixels.width != image.width() || pixels.height != image.height()) {
        return "bitmap is " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height);
    }
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const QRgb expected = image.pixel(x, y);
            // Cells are stored row by row, so (x, y) sits at y*width+x. The cell holds blue,
            // green, red and then a fourth byte, so qRgb(75, 59, 13) must read {13, 59, 75, 0}.
            const RGBQUAD cell = pixels.cells[static_cast<std::size_t>(y * pixels.width + x)];
            if (!(cell == RGBQUAD{static_cast<std::uint8_t>(qBlue(expected)),
                                  static_cast<std::uint8_t>(qGreen(expected)),
                                  static_cast<std::uint8_t>(qRed(expected)), 0})) {
                return "cell (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    // An empty result lets callers write EXPECT_EQ(..., "") and still see the first bad cell in
    // the failure text.
    return {};
}

bool AllCellsAre(runtime::HBITMAP bitmap, RGBQUAD colour)
{
    const runtime::BitmapPixels pixels = runtime::PixelsOf(bitmap);
    // An empty bitmap counts as a failure, so a box without pixels cannot pass by having no cells
    // to check.
    return !pixels.cells.empty() &&
           std::ranges::all_of(pixels.cells, [colour](RGBQUAD cell) { return cell == colour; });
}

// Acts on the next modal dialog from inside its own event loop, as a user would.
void WhenDialogOpens(std::function<void(QWidget*)> action)
{
    // The caller's next step opens a modal dialog whose exec blocks until it closes. This timer
    // runs inside that nested event loop and checks every 5 ms for the modal widget. It is
    // parented to qApp so it outlives the calling scope.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action = std::move(action)] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            // The timer is stopped and queued for deletion before the action runs, so each call
            // acts on exactly one dialog. deleteLater is used because the timer is still inside
            // its own timeout slot.
            poll->stop();
            poll->deleteLater();
            action(dialog);
        }
    });
    poll->start();
}

// A parent for controls under test, shown and active so that focus and keys behave as on a desktop.
class FormsTest : public ::testing::Test {
protected:
    void ShowActive()
    {
        m_form.show();
        m_form.activateWindow();
        // Key clicks go to the active window, so tests that type or move focus need this wait to
        // succeed first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    }

    // At 15 twips per pixel, 8520 x 5400 twips is a client area of 568 x 360 pixels. Later tests
    // clip and size against this.
    Form m_form{TwipSize{.Width = 8520, .Height = 5400}};
};

TEST(Screen, DesignedTwipsConvertToWholePixels)
{
    struct Case {
        std::int32_t twips;
        int pixels;
    };
    // Every case is a whole multiple of 15 twips: 735/15 = 49, 8520/15 = 568, and negatives keep
    // their sign, so -120 gives -8.
    for (const Case& c : {Case{0, 0}, Case{15, 1}, Case{735, 49}, Case{3900, 260}, Case{8520, 568}, Case{-120, -8}}) {
        SCOPED_TRACE(c.twips);
        EXPECT_EQ(TwipsToPixelsX(c.twips), c.pixels);
        EXPECT_EQ(TwipsToPixelsY(c.twips), c.pixels);
    }
    EXPECT_EQ(Screen::TwipsPerPixelX(), 15.0f);
    EXPECT_EQ(Screen::TwipsPerPixelY(), 15.0f);
}

TEST(App, PathJoinedWithTheSeparatorFindsTheProgram)
{
    // The program's file name is appended to App::Path with the separator. The file exists only if
    // Path names the executable's folder and the separator fits this platform.
    const std::u16string path = App::Path() + App::PathSeparator() +
                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdU16String();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdU16String(path)));
}

TEST_F(FormsTest, PictureBoxHasTheDesignedInteriorAndABackgroundBitmapInItsContext)
{
    PictureBox box(&m_form, DesignedBox);

    // DesignedBox divided by 15 gives 240→16, 480→32, 3900→260 and 1560→104 pixels.
    EXPECT_EQ(box.geometry(), QRect(16, 32, 260, 104));
    // The scale is the interior, two pixels inside each side: 260-4 = 256 pixels is 3840 twips,
    // and 104-4 = 100 pixels is 1500 twips.
    EXPECT_EQ(box.ScaleWidth(), 3840.0f);
    EXPECT_EQ(box.ScaleHeight(), 1500.0f);
    const runtime::HDC dc = box.hDC();
    EXPECT_NE(dc, 0u);
    // A second call must hand back the same context, not create another one.
    EXPECT_EQ(box.hDC(), dc);
    EXPECT_NE(box.ImageHandle(), 0u);
    // The bitmap is already selected into the context, so drawing through hDC lands in
    // ImageHandle's pixels.
    EXPECT_EQ(runtime::SelectedObject(dc), box.ImageHandle());
    const runtime::BitmapPixels pixels = runtime::PixelsOf(box.ImageHandle());
    EXPECT_EQ(pixels.width, 256);
    EXPECT_EQ(pixels.height, 100);
    EXPECT_TRUE(AllCellsAre(box.ImageHandle(), PictureBox::BackColor));
    // The box has to be reachable by Tab, which the tab-order test relies on.
    EXPECT_EQ(box.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(FormsTest, LoadedPictureBecomesTheBitmapAndSizesTheBox)
{
    struct Case {
        const char* format;
        QImage image;
        const char* note;
    };
    const std::vector<Case> cases{
        {"BMP", PatternImage(256, 100), "the interior's own size keeps the box's size"},
        {"BMP", PatternImage(37, 11), "odd width: 24-bit rows are padded in the file"},
        {"PNG", PatternImage(300, 120), "larger than the box"},
        {"PNG", PatternImage(1, 1), "a single pixel"},
        {"PNG", PatternImage(64, 40).convertToFormat(QImage::Format_Indexed8), "palette colours"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const QString path = folder.filePath(QStringLiteral("picture.") + QString::fromLatin1(c.format).toLower());
        ASSERT_TRUE(c.image.save(path, c.format));
        PictureBox box(&m_form, DesignedBox);
        // This count is taken after the box exists, so loading and setting a picture must free
        // whatever bitmap they replace.
        const std::size_t liveWithBox = runtime::LiveObjectCount();

        const LoadPictureResult result = LoadPicture(path.toStdU16String());
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(box.SetPicture(*result));

        // The box keeps its designed position and grows to the picture plus the two-pixel edge on
        // each side. For example, 37 x 11 gives a 41 x 15 box.
        EXPECT_EQ(box.geometry(), QRect(16, 32, c.image.width() + 4, c.image.height() + 4));
        // ScaleWidth follows the new interior: 37 pixels give 555 twips.
        EXPECT_EQ(box.ScaleWidth(), static_cast<float>(c.image.width()) * 15.0f);
        EXPECT_EQ(runtime::SelectedObject(box.hDC()), box.ImageHandle());
        // The palette image is expanded to RGB32, so the bitmap is compared against real colours,
        // not indexes.
        EXPECT_EQ(FirstDifference(box.ImageHandle(), c.image.convertToFormat(QImage::Format_RGB32)), "");
        EXPECT_EQ(runtime::LiveObjectCount(), liveWithBox);
    }
}

TEST_F(FormsTest, PictureOfTheSameSizeKeepsTheBitmapAndEmptyingRefillsIt)
{
    PictureBox box(&m_form, DesignedBox);
    const runtime::HBITMAP original = box.ImageHandle();

    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    // A picture of the interior's current size is copied into the existing bitmap, so its handle
    // stays the same.
    EXPECT_EQ(box.ImageHandle(), original);
    box.ClearPicture();
    EXPECT_EQ(box.ImageHandle(), original);
    // Clearing fills the bitmap with BackColor rather than freeing or replacing it.
    EXPECT_TRUE(AllCellsAre(original, PictureBox::BackColor));

    // Emptying keeps the size a picture gave the box.
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(50, 20))));
    box.ClearPicture();
    // The box stays at 50+4 by 20+4, and the bitmap stays 50 wide after clearing.
    EXPECT_EQ(box.size(), QSize(54, 24));
    EXPECT_EQ(runtime::PixelsOf(box.ImageHandle()).width, 50);
    EXPECT_TRUE(AllCellsAre(box.ImageHandle(), PictureBox::BackColor));
}

TEST_F(FormsTest, RefusedNewBitmapLeavesTheBoxAsItWas)
{
    PictureBox box(&m_form, DesignedBox);
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    const runtime::HBITMAP original = box.ImageHandle();
    const std::size_t liveBefore = runtime::LiveObjectCount();

    // The next SelectObject is made to fail. A picture of a different size needs a new bitmap
    // selected, so SetPicture must report false and roll back.
    runtime::FailNextCall(runtime::GdiCall::SelectObject);
    EXPECT_FALSE(box.SetPicture(Picture(PatternImage(80, 30))));

    EXPECT_EQ(box.ImageHandle(), original);
    EXPECT_EQ(runtime::SelectedObject(box.hDC()), original);
    // The size is still the designed 260 x 104, so the box is not resized before the new bitmap is
    // in place.
    EXPECT_EQ(box.size(), QSize(260, 104));
    EXPECT_EQ(FirstDifference(original, PatternImage(256, 100)), "");
    // The unused new bitmap must be released too; the object count is back to its value before the
    // failed call.
    EXPECT_EQ(runtime::LiveObjectCount(), liveBefore);
}

TEST_F(FormsTest, PaintsTheBitmapOneToOneInsideASunkenEdge)
{
    PictureBox box(&m_form, DesignedBox);
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    // Written as a transfer writes it, with fourth bytes the display must not take for alpha.
    QImage expected = PatternImage(256, 100);
    const runtime::BitmapPixels pixels = runtime::PixelsOf(box.ImageHandle());
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Writes through pixels.cells change the box's bitmap itself. The fourth byte is set
            // to x*3, which is nonzero for most cells, so treating it as alpha would change what
            // is shown.
            RGBQUAD& cell = pixels.cells[static_cast<std::size_t>(y * 256 + x)];
            cell = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - y), static_cast<std::uint8_t>(x ^ y),
                    static_cast<std::uint8_t>(x * 3)};
            expected.setPixel(x, y, qRgb(cell.rgbRed, cell.rgbGreen, cell.rgbBlue));
        }
    }
    ShowActive();
    // Focus paints a frame into the edge, which would break the ring comparison below.
    box.clearFocus(); // a focused box frames itself in its inner ring
    // Refresh is what copies the bitmap's current cells to the screen. Without it the grab would
    // still show the earlier pattern.
    box.Refresh();

    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(260, 104));
    // The bitmap is shown unscaled, starting two pixels in from each side.
    EXPECT_EQ(shown.copy(2, 2, 256, 100), expected);
    // Sunken: each ring is darker along its top and left than along its bottom and right.
    for (int ring = 0; ring < 2; ++ring) {
        SCOPED_TRACE(ring == 0 ? "outer ring" : "inner ring");
        // Each side is sampled at its middle, roughly x=130 of 260 and y=50 of 104. Ring 0 is the
        // outermost pixel row or column and ring 1 the next one in.
        const int top = qGray(shown.pixel(130, ring));
        const int left = qGray(shown.pixel(ring, 50));
        const int bottom = qGray(shown.pixel(130, 103 - ring));
        const int right = qGray(shown.pixel(259 - ring, 50));
        EXPECT_LT(top, bottom);
        EXPECT_LT(left, right);
        EXPECT_EQ(top, left);
        EXPECT_EQ(bottom, right);
    }
}

TEST_F(FormsTest, DestroyedPictureBoxReleasesItsContextAndBitmap)
{
    const std::size_t liveBefore = runtime::LiveObjectCount();
    auto box = std::make_unique<PictureBox>(&m_form, DesignedBox);
    // One box adds two objects, its context and its bitmap.
    EXPECT_EQ(runtime::LiveObjectCount(), liveBefore + 2);
    ASSERT_TRUE(box->SetPicture(Picture(PatternImage(30, 30))));
    box.reset();
    // The 30 x 30 picture replaced the first bitmap. Destroying the box must free the replacement
    // as well as the context.
    EXPECT_EQ(runtime::LiveObjectCount(), liveBefore);
}

TEST_F(FormsTest, HugePictureIsClippedAtTheClientAreaAndOnlyItsVisiblePartIsShown)
{
    PictureBox box(&m_form, DesignedBox);
    const QImage huge = PatternImage(2000, 1500);
    ASSERT_TRUE(box.SetPicture(Picture(huge)));

    EXPECT_EQ(runtime::PixelsOf(box.ImageHandle()).width, 2000) << "the bitmap keeps the whole picture";
    // The box is cut at the form's 568 x 360 client area. From (16, 32) that leaves 552 x 328, so
    // the interior shown is 548 x 324.
    EXPECT_EQ(box.geometry(), QRect(16, 32, 568 - 16, 360 - 32));
    ShowActive();
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(2, 2, 548, 324), huge.copy(0, 0, 548, 324));
    // ShownImage matches what is on screen: the top-left corner of the picture, not a scaled copy.
    EXPECT_EQ(box.ShownImage(), huge.copy(0, 0, 548, 324));

    // The next picture of the designed size gives the box its designed size back.
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    // A picture of the designed size resizes the box back to its designed size, not to the clipped
    // one.
    EXPECT_EQ(box.geometry(), QRect(16, 32, 260, 104));
}

TEST_F(FormsTest, RepaintsCopyTheBitmapOnlyOnceItChanged)
{
    PictureBox box(&m_form, DesignedBox);
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    ShowActive();
    box.clearFocus();
    const QImage before = box.grab().toImage();
    // Written behind the box's back, as a transfer writes, but not yet shown by a refresh.
    const runtime::BitmapPixels pixels = runtime::PixelsOf(box.ImageHandle());
    // RGBQUAD{1, 2, 3, 0} is blue 1, green 2, red 3, so once shown it reads as qRgb(3, 2, 1).
    std::ranges::fill(pixels.cells, RGBQUAD{1, 2, 3, 0});
    // grab forces a repaint. That repaint must reuse the copy made at the last refresh.
    EXPECT_EQ(box.grab().toImage(), before) << "a repaint copied the bitmap again";
    box.Refresh();
    EXPECT_EQ(box.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(10, 10), qRgb(3, 2, 1));
}

TEST_F(FormsTest, EmptinessFollowsPicturesTransfersAndClearing)
{
    PictureBox box(&m_form, DesignedBox);
    QSignalSpy changes(&box, &PictureBox::PictureChanged);
    // A new box has a background bitmap but still counts as empty.
    EXPECT_TRUE(box.IsEmpty());
    box.Refresh();
    // Refresh marks the box as holding a picture, because a transfer may have drawn into its
    // bitmap.
    EXPECT_FALSE(box.IsEmpty()) << "a transfer shows what it wrote by a refresh";
    box.ClearPicture();
    EXPECT_TRUE(box.IsEmpty());
    ASSERT_TRUE(box.SetPicture(Picture(PatternImage(256, 100))));
    EXPECT_FALSE(box.IsEmpty());
    // Three changes are counted: the refresh, the clearing and the new picture. The first IsEmpty
    // check emitted nothing.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(FormsTest, FocusedPictureBoxFramesItselfInItsEdgeWithoutCoveringThePicture)
{
    // A second focusable control gives the box something to lose focus to.
    auto* other = new CommandButton(&m_form, u"other", {.Left = 4560, .Top = 4320, .Width = 3615, .Height = 375});
    auto* box = new PictureBox(&m_form, DesignedBox);
    ASSERT_TRUE(box->SetPicture(Picture(PatternImage(256, 100))));
    ShowActive();
    other->setFocus();
    const QImage unfocused = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    box->setFocus();
    const QImage focused = box->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The interior is identical with and without focus, so the frame is drawn only in the two edge
    // rings.
    EXPECT_EQ(focused.copy(2, 2, 256, 100), unfocused.copy(2, 2, 256, 100));
    EXPECT_EQ(focused.copy(2, 2, 256, 100), PatternImage(256, 100));
    // Relative luminance and contrast ratio as accessibility guidelines define them.
    const auto luminance = [](QRgb colour) {
        const auto linear = [](int channel) {
            const double value = channel / 255.0;
            // This follows the standard sRGB transfer: a linear segment below 0.03928 and a 2.4
            // power curve above it.
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
    };
    const auto contrast = [&](QRgb one, QRgb other) {
        const double a = luminance(one) + 0.05;
        const double b = luminance(other) + 0.05;
        // White against black gives (1+0.05)/(0+0.05) = 21. Contrast is at least 3 against both
        // only when the frame's luminance lies between 0.1 and 0.3.
        return std::max(a, b) / std::min(a, b);
    };
    // Both rings of the edge, on all four sides: a frame two pixels wide.
    const QRgb frame = focused.pixel(130, 0);
    // The eight points are rows 0 and 1, columns 0 and 1, rows 102 and 103, and columns 258 and
    // 259, each at mid-side.
    for (const QPoint ring : {QPoint(130, 0), QPoint(130, 1), QPoint(0, 50), QPoint(1, 50), QPoint(130, 102),
                              QPoint(130, 103), QPoint(258, 50), QPoint(259, 50)}) {
        // The point is packed into one traceable number; for example, (258, 50) shows as 258050.
        SCOPED_TRACE(ring.x() * 1000 + ring.y());
        EXPECT_EQ(focused.pixel(ring), frame);
    }
    // The inner ring at (1, 50) must change colour, so focus is visible and not just the sunken
    // edge repainted.
    EXPECT_NE(focused.pixel(1, 50), unfocused.pixel(1, 50));
    for (const QRgb picture : {qRgb(255, 255, 255), qRgb(0, 0, 0)}) {
        SCOPED_TRACE(picture);
        // The least contrast accessibility guidelines ask of the parts of a control.
        EXPECT_GE(contrast(frame, picture), 3.0) << "the frame must stand out beside light and dark pictures";
    }
}

TEST_F(FormsTest, MenuKeyAndShiftF10AskForTheContextMenuOnce)
{
    // Records the requests instead of letting the menu open.
    class MenuRequests : public QObject {
    public:
        std::vector<QContextMenuEvent::Reason> reasons;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::ContextMenu)
                return false;
            // Only the reason is kept. Returning true swallows the event, so no menu opens and no
            // nested popup loop stalls the test.
            reasons.push_back(static_cast<QContextMenuEvent*>(event)->reason());
            return true;
        }
    };
    auto* box = new PictureBox(&m_form, DesignedBox);
    box->addAction(new QAction(QStringLiteral("open"), box));
    // The box shows its actions as its context menu, which gives the added "open" action something
    // to appear in.
    EXPECT_EQ(box->contextMenuPolicy(), Qt::ActionsContextMenu);
    MenuRequests requests;
    box->installEventFilter(&requests);
    ShowActive();
    box->setFocus();

    QTest::keyClick(m_form.windowHandle(), Qt::Key_Menu);
    QTest::keyClick(m_form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    // Plain F10 must not count as a request. Only the Menu key and Shift+F10 do, each giving
    // exactly one Keyboard request.
    QTest::keyClick(m_form.windowHandle(), Qt::Key_F10);
    EXPECT_EQ(requests.reasons,
              (std::vector<QContextMenuEvent::Reason>{QContextMenuEvent::Keyboard, QContextMenuEvent::Keyboard}));
}

TEST_F(FormsTest, DropsAreTakenOnlyAsOneLocalFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("dropped.png"));
    ASSERT_TRUE(PatternImage(4, 4).save(file));
    const QUrl fileUrl = QUrl::fromLocalFile(file);

    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool taken;
    };
    const Case cases[]{
        {"one file", [&](QMimeData& data) { data.setUrls({fileUrl}); }, true},
        {"two files",
         [&](QMimeData& data) {
             data.setUrls({fileUrl, fileUrl});
         },
         false},
        {"a folder", [&](QMimeData& data) { data.setUrls({QUrl::fromLocalFile(folder.path())}); }, false},
        {"a web address", [](QMimeData& data) { data.setUrls({QUrl("https://example.org/a.png")}); }, false},
        {"plain text", [&](QMimeData& data) { data.setText(file); }, false},
    };
    PictureBox box(&m_form, DesignedBox);
    // Drops are switched on explicitly, so the cases test the box's own filtering of the data, not
    // Qt's default refusal.
    box.setAcceptDrops(true);
    QSignalSpy dropped(&box, &PictureBox::FileDropped);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropped.clear();
        QMimeData data;
        c.fill(data);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The events are sent directly to the box, so acceptance depends only on its handlers,
        // with no real drag involved.
        QCoreApplication::sendEvent(&box, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        // Refused drops must emit nothing. Accepted ones emit exactly once.
        ASSERT_EQ(dropped.count(), c.taken ? 1 : 0);
        if (c.taken) {
            // The first argument of the first signal is the local path, not its URL form.
            EXPECT_EQ(dropped.front().front().toString(), file);
        }
    }
}

TEST(FittedPicture, TakesTheExactSizeAsItIsAndPutsTransparencyOverTheBackground)
{
    const QImage pattern = PatternImage(256, 100);
    // A picture of exactly the requested size comes back pixel for pixel, with no scaling.
    EXPECT_EQ(FittedPicture(pattern, {256, 100}, qRgb(1, 2, 3)).Image(), pattern);

    QImage seeThrough(256, 100, QImage::Format_ARGB32);
    // Every pixel is fully transparent except (5, 5), which is opaque. Fitting must show the
    // background through the transparent ones and keep the opaque colour.
    seeThrough.fill(qRgba(200, 100, 0, 0));
    seeThrough.setPixel(5, 5, qRgba(200, 100, 0, 255));
    const QImage fitted = FittedPicture(seeThrough, {256, 100}, qRgb(0xF0, 0xF0, 0xF0)).Image();
    EXPECT_EQ(fitted.pixel(0, 0), qRgb(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(fitted.pixel(5, 5), qRgb(200, 100, 0));
}

TEST(LoadPicture, UnreadableFilesAreFailuresWithAReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray validBitmap;
    {
        const QString path = folder.filePath(QStringLiteral("whole.bmp"));
        // A valid BMP is written and read back, so the damaged cases below start from real bytes.
        ASSERT_TRUE(PatternImage(64, 64).save(path, "BMP"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        validBitmap = file.readAll();
    }
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // nullopt: the file does not exist
    };
    const Case cases[]{
        {"missing.bmp", std::nullopt},
        {"empty.bmp", QByteArray()},
        {"garbage.bmp", QByteArray("this is no picture at all, only some text")},
        {"header-only.bmp", validBitmap.left(54)},
        {"truncated.bmp", validBitmap.left(validBitmap.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        // The missing-file case writes nothing, so LoadPicture meets a path that does not exist.
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(*c.content), c.content->size());
        }
        const LoadPictureResult result = LoadPicture(path.toStdU16String());
        ASSERT_FALSE(result.has_value());
        // Every failure must carry a message that can be shown to the user.
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}

TEST(InputBox, ScriptAnswersInOrderAndRecordsEachPrompt)
{
    // Three answers are scripted for four calls: a reply, an empty reply and a cancel. The fourth
    // call finds the script used up.
    ScopedInputBoxScript script({u"127", u"", std::nullopt});
    // An empty reply and a cancel stay distinct. Once the script runs out, calls answer as
    // cancelled.
    const std::optional<std::u16string> expected[]{u"127", u"", std::nullopt, std::nullopt};
    for (std::size_t call = 0; call < std::size(expected); ++call) {
        SCOPED_TRACE(call);
        // Each call gets its own prompt, for example "強さ 2" for the third, so each recorded call
        // can be matched to its call.
        const std::u16string prompt = u"強さ " + std::u16string(1, static_cast<char16_t>(u'0' + call));
        EXPECT_EQ(InputBox(nullptr, prompt, u"題名", u"127"), expected[call]);
        // Calls are recorded even after the answers run out.
        ASSERT_EQ(script.Calls().size(), call + 1);
        EXPECT_EQ(script.Calls()[call].Prompt, prompt);
        EXPECT_EQ(script.Calls()[call].Title, u"題名");
        EXPECT_EQ(script.Calls()[call].DefaultReply, u"127");
    }
}

TEST(InputBox, InnerScriptAnswersUntilItEnds)
{
    ScopedInputBoxScript outer({u"outer"});
    {
        // The inner script takes precedence while it lives. Once it is destroyed, prompts go back
        // to the outer one.
        ScopedInputBoxScript inner({u"inner"});
        EXPECT_EQ(InputBox(nullptr, u"", u"", u""), u"inner");
    }
    EXPECT_EQ(InputBox(nullptr, u"", u"", u""), u"outer");
}

TEST_F(FormsTest, FormHostPromptsThroughTheRealDialogs)
{
    struct Case {
        std::function<void(QInputDialog&)> answer;
        std::optional<std::u16string> reply;
        const char* note;
    };
    const Case cases[]{
        {[](QInputDialog& dialog) {
             dialog.setTextValue(QStringLiteral("42"));
             dialog.accept();
         },
         u"42", "typed and confirmed"},
        {[](QInputDialog& dialog) { dialog.accept(); }, u"127", "default confirmed"},
        {[](QInputDialog& dialog) {
             dialog.setTextValue(QString());
             dialog.accept();
         },
         u"", "emptied and confirmed"},
        {[](QInputDialog& dialog) {
             dialog.setTextValue(QStringLiteral("9"));
             dialog.reject();
         },
         std::nullopt, "cancelled"},
    };
    ShowActive();
    runtime::FormHost& host = m_form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        QString seenPrompt;
        QString seenTitle;
        QWidget* seenParent = nullptr;
        // The dialog is inspected from inside its own loop. Any other modal dialog is closed, so a
        // wrong dialog fails the checks instead of hanging the test.
        WhenDialogOpens([&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            if (input == nullptr) {
                dialog->close();
                return;
            }
            seenPrompt = input->labelText();
            seenTitle = input->windowTitle();
            seenParent = input->parentWidget();
            c.answer(*input);
        });
        // Confirming without typing gives back the default "127". Clearing and confirming gives ""
        // rather than a cancel. Cancelling after typing "9" gives nullopt.
        EXPECT_EQ(host.InputBox(u"強さ（0～255）", u"平均アルファブレンド", u"127"), c.reply);
        EXPECT_EQ(seenPrompt, QStringLiteral("強さ（0～255）"));
        EXPECT_EQ(seenTitle, QStringLiteral("平均アルファブレンド"));
        // The real dialog is parented to the form, so it opens over it.
        EXPECT_EQ(seenParent, &m_form);
    }
}

TEST_F(FormsTest, FileDialogIsQtsOwnInJapaneseAndGivesTheChosenPath)
{
    // The Qt translation has to be installed before the dialog is built, or the Cancel button
    // would not be in Japanese.
    ASSERT_TRUE(InstallQtTranslation(QStringLiteral("ja")));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("結果.png"));
    ShowActive();
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        QString cancelText;
        QString startFolder;
        WhenDialogOpens([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (files == nullptr) {
                dialog->close();
                return;
            }
            startFolder = files->directory().absolutePath();
            // The button box is looked up by type. If none is found, cancelText stays empty and
            // the check below fails.
            if (auto* buttons = files->findChild<QDialogButtonBox*>())
                cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
            files->selectFile(chosen);
            // accept and reject are called through the QDialog base, where they are public.
            // Virtual dispatch still runs the file dialog's own handling.
            QDialog* asDialog = files;
            confirm ? asDialog->accept() : asDialog->reject();
        });
        const std::optional<std::u16string> reply = ShowFileDialog(&m_form, FileDialogKind::Save, u"名前を付けて保存",
                                                                   folder.path().toStdU16String(), u"PNG (*.png)");
        // Cancelling must give nullopt, not the file that was selected before cancelling.
        EXPECT_EQ(reply, confirm ? std::optional(chosen.toStdU16String()) : std::nullopt);
        EXPECT_EQ(startFolder, folder.path());
        EXPECT_EQ(cancelText, QStringLiteral("キャンセル"));
    }

    // One scripted path covers the first open. The second finds the script used up and reads as
    // cancelled.
    ScopedFileDialogScript script({u"/tmp/a.png"});
    EXPECT_EQ(ShowFileDialog(&m_form, FileDialogKind::Open, u"開く", u"/tmp", u"*"), u"/tmp/a.png");
    EXPECT_EQ(ShowFileDialog(&m_form, FileDialogKind::Open, u"開く", u"/tmp", u"*"), std::nullopt);
    ASSERT_EQ(script.Calls().size(), 2u);
    EXPECT_EQ(script.Calls()[0].Kind, FileDialogKind::Open);
    EXPECT_EQ(script.Calls()[0].Folder, u"/tmp");
}

// A save suggests a name, and a name typed without an extension gets the chosen filter's first one.
TEST_F(FormsTest, SaveDialogSuggestsANameAndAddsTheChosenFiltersExtension)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ShowActive();
    const struct {
        const char* filter; // chosen in the dialog; none keeps the first
        const char* typed;
        const char* saved;
    } cases[] = {
        {nullptr, "bare", "bare.png"},
        {"BMP 画像 (*.bmp)", "bare", "bare.bmp"},
        {"JPEG 画像 (*.jpg *.jpeg)", "named.jpeg", "named.jpeg"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.saved);
        QString suggested;
        WhenDialogOpens([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (files == nullptr) {
                dialog->close();
                return;
            }
            // "fileNameEdit" is the object name of the name field in Qt's own widget-based file
            // dialog.
            if (auto* name = files->findChild<QLineEdit*>("fileNameEdit"))
                suggested = name->text();
            // Without a chosen filter, the first one, PNG, stays selected.
            if (test.filter != nullptr)
                files->selectNameFilter(QString::fromUtf8(test.filter));
            files->selectFile(QString::fromLatin1(test.typed));
            static_cast<QDialog*>(files)->accept();
        });
        const std::optional<std::u16string> reply =
            ShowFileDialog(&m_form, FileDialogKind::Save, u"名前を付けて保存", folder.path().toStdU16String(),
                           u"PNG 画像 (*.png);;BMP 画像 (*.bmp);;JPEG 画像 (*.jpg *.jpeg)", u"brighten.png");
        EXPECT_EQ(reply, folder.filePath(QString::fromLatin1(test.saved)).toStdU16String());
        EXPECT_EQ(suggested, QStringLiteral("brighten.png"));
    }

    // A scripted name without an extension gets ".png" from the filter. "named.bmp" keeps its own
    // extension even though the only filter is PNG.
    ScopedFileDialogScript script({u"/tmp/typed", u"/tmp/named.bmp"});
    EXPECT_EQ(ShowFileDialog(&m_form, FileDialogKind::Save, u"保存", u"/tmp", u"PNG (*.png)", u"a.png"),
              u"/tmp/typed.png");
    EXPECT_EQ(ShowFileDialog(&m_form, FileDialogKind::Save, u"保存", u"/tmp", u"PNG (*.png)", u"a.png"),
              u"/tmp/named.bmp");
    // The suggested name is recorded for scripted calls as well.
    EXPECT_EQ(script.Calls()[0].SuggestedName, u"a.png");
}

TEST_F(FormsTest, FormHostMessageShowsTheTextLiterallyOrIsRecorded)
{
    ShowActive();
    runtime::FormHost& host = m_form;
    // The markup and ampersand must show as typed, so the dialog cannot treat the text as rich
    // text.
    const std::u16string message = u"sample1.bmp を読み込めません <b>&</b>";
    QString shown;
    QString title;
    // MsgBox takes its window title from the application title set here.
    App::SetTitle(u"画像処理（各種ブレンド）");
    WhenDialogOpens([&](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            shown = box->text();
            title = box->windowTitle();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
        }
        // Every modal dialog is closed, so MsgBox returns whatever kind it opened.
        dialog->close();
    });
    host.MsgBox(message);
    EXPECT_EQ(shown, QString::fromStdU16String(message));
    EXPECT_EQ(title, QStringLiteral("画像処理（各種ブレンド）"));

    // While the recorder lives, messages are collected in order and no dialog opens.
    ScopedMsgBoxRecorder recorder;
    host.MsgBox(u"一つ目");
    host.MsgBox(u"二つ目");
    EXPECT_EQ(recorder.Messages(), (std::vector<std::u16string>{u"一つ目", u"二つ目"}));
}

TEST_F(FormsTest, ButtonClicksOncePerPressAndShowsAnAmpersandLiterally)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    // Space, Return and keypad Enter each click once; a letter does not.
    const Case cases[]{
        {Qt::Key_Space, Qt::NoModifier, 1},
        {Qt::Key_Return, Qt::NoModifier, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, 1},
        {Qt::Key_A, Qt::NoModifier, 0},
    };
    auto* button = new CommandButton(&m_form, u"&Go", {.Left = 4560, .Top = 4320, .Width = 3615, .Height = 375});
    new CommandButton(&m_form, u"Other", {.Left = 240, .Top = 4800, .Width = 3855, .Height = 375});
    EXPECT_EQ(button->Caption(), u"&Go");
    // The ampersand stays in the caption as text and creates no Alt shortcut.
    EXPECT_TRUE(button->shortcut().isEmpty()) << "the caption marked an access key";
    // 4560, 4320, 3615 and 375 twips divided by 15 give (304, 288) and 241 x 25 pixels.
    EXPECT_EQ(button->geometry(), QRect(304, 288, 241, 25));
    ShowActive();
    QSignalSpy clicks(button, &CommandButton::Click);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        clicks.clear();
        // Focus is set again before each key, so every key goes to this button.
        button->setFocus();
        QTest::keyClick(m_form.windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(clicks.count(), c.clicks);
    }
}

TEST_F(FormsTest, ControlArrayTellsThePressedElementsIndex)
{
    CommandButtonArray array(&m_form);
    for (std::int16_t index = 0; index < 4; ++index) {
        // u'１' plus the index gives the full-width digits １ to ４, so element 2 reads "画像３".
        const std::u16string caption = u"画像" + std::u16string(1, static_cast<char16_t>(u'１' + index));
        // Each element sits 720 twips (48 pixels) to the right of the one before.
        ASSERT_NE(array.Add(index, caption, {.Left = 240 + 720 * index, .Top = 2160, .Width = 735, .Height = 255}),
                  nullptr);
    }
    // An index already in use is refused with nullptr, and the first element keeps it.
    EXPECT_EQ(array.Add(2, u"again", {}), nullptr);
    // Only indexes 0 to 3 were added, so 4 has no element.
    EXPECT_EQ(array.Element(4), nullptr);
    ShowActive();
    std::vector<std::int16_t> indexes;
    QObject::connect(&array, &CommandButtonArray::Click, [&](std::int16_t index) { indexes.push_back(index); });
    for (const std::int16_t pressed : {std::int16_t{2}, std::int16_t{0}, std::int16_t{3}}) {
        QTest::mouseClick(array.Element(pressed), Qt::LeftButton);
    }
    // Each click reports the pressed element's index, in the order of the presses.
    EXPECT_EQ(indexes, (std::vector<std::int16_t>{2, 0, 3}));
    EXPECT_EQ(array.Element(2)->Caption(), u"画像３");
}

TEST_F(FormsTest, TabVisitsControlsInCreationOrderAndNeverALabel)
{
    auto* first = new CommandButton(&m_form, u"first", {.Left = 4560, .Top = 4320, .Width = 3615, .Height = 375});
    auto* box = new PictureBox(&m_form, DesignedBox);
    auto* label = new Label(&m_form, u"実行前", {.Left = 240, .Top = 240, .Width = 1815, .Height = 255});
    CommandButtonArray array(&m_form);
    CommandButton* element = array.Add(0, u"画像１", {.Left = 240, .Top = 2160, .Width = 735, .Height = 255});
    auto* last = new CommandButton(&m_form, u"last", {.Left = 240, .Top = 4800, .Width = 3855, .Height = 375});
    ShowActive();
    first->setFocus();

    struct Case {
        Qt::KeyboardModifiers modifiers;
        std::vector<QWidget*> visited;
    };
    const Case cases[]{
        {Qt::NoModifier, {box, element, last, first}},
        {Qt::ShiftModifier, {last, element, box, first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers == Qt::ShiftModifier ? "Shift+Tab" : "Tab");
        std::vector<QWidget*> visited;
        for (std::size_t step = 0; step < c.visited.size(); ++step) {
            // Shift+Tab arrives as Key_Backtab with Shift held, as a keyboard sends it.
            QTest::keyClick(m_form.windowHandle(), c.modifiers == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab,
                            c.modifiers);
            visited.push_back(QApplication::focusWidget());
        }
        EXPECT_EQ(visited, c.visited);
    }

    // Both walks end on first. Clicking the label must leave focus there, because a label never
    // takes focus.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(label->Caption(), u"実行前");
    // The label shows its caption as plain text, not as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

class LoadCountingForm : public Form {
public:
    LoadCountingForm() : Form(TwipSize{.Width = 8520, .Height = 5400}) { }

    int loads = 0;
    // This starts as true, so false can only come from Form_Load running while the form was still
    // hidden.
    bool visibleAtLoad = true;

protected:
    void Form_Load() override
    {
        ++loads;
        // The form's visibility is recorded at the moment Form_Load runs.
        visibleAtLoad = isVisible();
    }
};

TEST(Form, LoadRunsOnceBeforeTheFirstShow)
{
    LoadCountingForm form;
    EXPECT_EQ(form.loads, 0);
    form.show();
    EXPECT_EQ(form.loads, 1);
    // Form_Load ran before the form became visible.
    EXPECT_FALSE(form.visibleAtLoad);
    form.hide();
    form.setVisible(true);
    form.showMinimized();
    // Hiding, showing again and minimizing do not run Form_Load again.
    EXPECT_EQ(form.loads, 1);
}

TEST(Form, ClientAreaAndCaptionAreTheDesignedOnes)
{
    Form form(TwipSize{.Width = 8520, .Height = 5400});
    EXPECT_EQ(form.size(), QSize(568, 360));
    form.resize(300, 200);
    // A smaller size is raised back to the designed 568 x 360. Larger sizes are kept.
    EXPECT_EQ(form.size(), QSize(568, 360)) << "never smaller than designed";
    form.resize(900, 700);
    EXPECT_EQ(form.size(), QSize(900, 700));
    runtime::FormHost& host = form;
    // The caption is set through the FormHost interface and must appear both as the window title
    // and as Caption.
    host.SetCaption(u"画像処理（各種ブレンド）　－　所要時間 ： 16ミリ秒");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("画像処理（各種ブレンド）　－　所要時間 ： 16ミリ秒"));
    EXPECT_EQ(form.Caption(), u"画像処理（各種ブレンド）　－　所要時間 ： 16ミリ秒");
}

} // namespace
