#pragma once

#include <QImage>
#include <QSize>
#include <QVideoFrame>

class QPainter;
class QRectF;

// One picture from a video device, or a still picture standing in for one. A device
// frame stays in the device's own pixel format until someone needs its pixels: most
// frames are replaced by the next one before anything looks at them.
class CameraFrame {
public:
    CameraFrame() = default;
    explicit CameraFrame(QImage image);
    explicit CameraFrame(QVideoFrame frame);

    bool isNull() const;
    QSize size() const;
    // The pixels, top row first; null when the frame cannot be converted.
    QImage toImage() const;
    // Draws the whole frame scaled into `target`.
    void paint(QPainter& painter, const QRectF& target) const;

private:
    QImage m_image;
    QVideoFrame m_video;
};
