// A separate, resizable window that shows a full-size result: fitted to the window at first,
// at 100% with Ctrl+1, fitted again with Ctrl+0, zoomed with Ctrl+plus and Ctrl+minus or the
// wheel, with scroll bars where the picture is larger than the window. Ctrl+S saves and Ctrl+C
// copies the full-size picture.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QScrollArea;
class QWheelEvent;

namespace window {

class ZoomedPicture;

class FullSizeViewer : public QWidget {
    Q_OBJECT

public:
    // A window of its own over `owner`, closed with it; `title` names the run, `fileName` is the
    // name the save dialog suggests in `folder`.
    FullSizeViewer(QWidget& owner, QImage picture, const QString& title, const QString& fileName,
                   const QString& folder);

    const QImage& FullPicture() const { return m_picture; }
    // The share of the picture's size it is shown at: 1 is 100%.
    double Zoom() const;
    bool FitsWindow() const { return m_fit; }

    void ShowActualSize();
    void FitToWindow();
    // Zooms by `steps` eighth-octaves in (positive) or out (negative).
    void ZoomBy(int steps);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetZoom(double zoom);
    void UpdateTitle();
    void Save();
    void Copy();

    QImage m_picture;
    QString m_title;
    QString m_fileName;
    QString m_folder;
    bool m_fit = true;
    QScrollArea* m_scroll;
    ZoomedPicture* m_shown;
};

} // namespace window
