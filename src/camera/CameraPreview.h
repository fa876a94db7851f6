#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class CameraSource;

// The live camera picture with the pink subtitle box over it. Dragging on the picture
// draws a new box; the box is kept normalized to the video picture (0 … 1, origin at the
// lower left), whatever the view's size.
class CameraPreview : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreview(CameraSource& source, QWidget* parent = nullptr);

    QRectF box() const { return m_box; }
    void setBox(const QRectF& box);
    // Called with the box when a drag ends.
    std::function<void(QRectF)> onBox;

    // A still picture shown in place of the video, aspect-fit (the camera demo's).
    void setStill(const QImage& image);
    const QImage& still() const { return m_still; }

    // Where the video is shown: the largest rectangle of the video's aspect centred in the
    // view, in the view's coordinates.
    QRectF videoRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // y upwards from the view's bottom edge, as the box is.
    QPointF up(const QPointF& p) const { return {p.x(), height() - p.y()}; }

    CameraSource& m_source;
    QRectF m_box;
    std::optional<QPointF> m_dragStart;
    QImage m_still;
    QTimer m_repaint;
};
