// Keeping a result in a file: the save dialog (a name from the rule, one filter per format that
// can be written, the chosen filter's extension added), the write through the shared writer,
// the Japanese wording of a failed save, and the busy cursor of long work.
#pragma once

#include "pictures/Failure.h"

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace window {

// "PNG 画像 (*.png);;BMP 画像 (*.bmp);;JPEG 画像 (*.jpg *.jpeg);;...": one filter per format
// the shared writer writes, PNG first.
QString SaveFilters();

// The path chosen in the save dialog, which starts in `folder` with `suggestedName`; `folder`
// becomes the chosen file's folder. Nullopt for Cancel.
std::optional<QString> AskSavePath(QWidget* parent, std::u16string_view title, QString& folder,
                                   const QString& suggestedName);

// Writes the picture without alpha, atomically, in the format the extension names, or PNG for a
// name without one.
pictures::Expected<> SavePicture(const QImage& picture, const QString& path);

// "結果の画像を「/path/out.xyz」に保存できませんでした。\n（Japanese reason）"; `what` names the picture.
std::u16string SaveFailureMessage(std::u16string_view what, const QString& path, const pictures::Failure& failure);

// While alive, the mouse pointer over the program shows that it works. Made as `Waiting`, for work
// on the interface thread, it first lets a shown `window` repaint what a closed dialog uncovered.
class BusyCursor {
public:
    enum class Kind { Waiting, Working };
    BusyCursor(Kind kind, const QWidget& window);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace window
