// Checks a screenshot of the window program after a click on the average button: the two
// source areas show the first two samples, and the result area holds their average.
// Arguments: SCREENSHOT SAMPLE1 SAMPLE2 CLIENT-X CLIENT-Y (the client area's place on screen).

#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

// Interiors of the three picture areas in client pixels: the designed place plus the 2-pixel edge.
constexpr QPoint Picture1Interior{240 / 15 + 2, 480 / 15 + 2};
constexpr QPoint Picture2Interior{4320 / 15 + 2, 480 / 15 + 2};
constexpr QPoint Picture3Interior{240 / 15 + 2, 2880 / 15 + 2};

int Average(int base, int top)
{
    return (base + top) / 2;
}

// Counts the pixels of the area at `corner` that differ from what `expected` gives for (x, y).
int Mismatches(const QImage& shot, QPoint corner, QSize size, const std::function<QRgb(int, int)>& expected,
               const char* what)
{
    int mismatches = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb seen = shot.pixel(corner.x() + x, corner.y() + y) & 0xFFFFFF;
            const QRgb wanted = expected(x, y) & 0xFFFFFF;
            if (seen != wanted && mismatches++ < 5)
                std::fprintf(stderr, "%s: pixel (%d, %d) is %06x, expected %06x\n", what, x, y, seen, wanted);
        }
    }
    return mismatches;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SCREENSHOT SAMPLE1 SAMPLE2 CLIENT-X CLIENT-Y\n", argv[0]);
        return 2;
    }
    const QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage base = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const QImage top = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull() || base.isNull() || top.isNull() || base.size() != top.size()) {
        std::fprintf(stderr, "cannot read the screenshot or the samples\n");
        return 2;
    }
    const QPoint client(QString::fromLocal8Bit(argv[4]).toInt(), QString::fromLocal8Bit(argv[5]).toInt());

    const auto averaged = [&](int x, int y) {
        const QRgb b = base.pixel(x, y);
        const QRgb t = top.pixel(x, y);
        return qRgb(Average(qRed(b), qRed(t)), Average(qGreen(b), qGreen(t)), Average(qBlue(b), qBlue(t)));
    };
    const int mismatches = Mismatches(
                               shot, client + Picture1Interior, base.size(),
                               [&](int x, int y) { return base.pixel(x, y); }, "first source") +
                           Mismatches(
                               shot, client + Picture2Interior, top.size(),
                               [&](int x, int y) { return top.pixel(x, y); }, "second source") +
                           Mismatches(shot, client + Picture3Interior, base.size(), averaged, "result");
    if (mismatches != 0) {
        std::fprintf(stderr, "%d pixels differ\n", mismatches);
        return 1;
    }
    std::printf("the result area holds the average of both sources\n");
    return 0;
}
