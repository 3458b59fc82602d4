// Small picture tools for the end-to-end tests of the window program:
//   pattern WIDTH HEIGHT SEED OUT      writes a picture whose every pixel differs from its neighbours
//   same-area SCREENSHOT X Y PICTURE   succeeds when the screenshot shows PICTURE at (X, Y), pixel for pixel
//   focus-frame SCREENSHOT X Y         succeeds when the picture area whose outer edge starts at (X, Y)
//                                      shows its focus frame: its inner ring is not the unfocused grey

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

QImage Pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + y * seed) & 0xFF, (y * 5 + x * 3 + seed) & 0xFF, (x * y + 11 * seed) & 0xFF));
    }
    return image;
}

int SameArea(const QImage& shot, int left, int top, const QImage& picture)
{
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb seen = shot.pixel(left + x, top + y) & 0xFFFFFF;
            const QRgb wanted = picture.pixel(x, y) & 0xFFFFFF;
            if (seen != wanted && mismatches++ < 5)
                std::fprintf(stderr, "pixel (%d, %d) is %06x on the screen, %06x in the picture\n", x, y, seen, wanted);
        }
    }
    if (mismatches != 0)
        std::fprintf(stderr, "%d pixels differ\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 6 && arguments[1] == QLatin1String("pattern"))
        return Pattern(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt()).save(arguments[5]) ? 0 : 1;
    if (arguments.size() == 6 && arguments[1] == QLatin1String("same-area")) {
        const QImage shot = QImage(arguments[2]).convertToFormat(QImage::Format_RGB32);
        const QImage picture = QImage(arguments[5]).convertToFormat(QImage::Format_RGB32);
        if (shot.isNull() || picture.isNull()) {
            std::fprintf(stderr, "cannot read the screenshot or the picture\n");
            return 2;
        }
        const int left = arguments[3].toInt();
        const int top = arguments[4].toInt();
        if (!shot.rect().contains(QRect(left, top, picture.width(), picture.height()))) {
            std::fprintf(stderr, "the area lies outside the screenshot\n");
            return 1;
        }
        return SameArea(shot, left, top, picture);
    }
    if (arguments.size() == 5 && arguments[1] == QLatin1String("focus-frame")) {
        // The inner ring's left side, halfway down a 104-pixel area; unfocused it is (105, 105, 105).
        const QImage shot(arguments[2]);
        const QPoint ring(arguments[3].toInt() + 1, arguments[4].toInt() + 52);
        return shot.valid(ring) && (shot.pixel(ring) & 0xFFFFFF) != 0x696969 ? 0 : 1;
    }
    std::fprintf(
        stderr,
        "usage: %s pattern WIDTH HEIGHT SEED OUT | same-area SCREENSHOT X Y PICTURE | focus-frame SCREENSHOT X Y\n",
        argv[0]);
    return 2;
}
