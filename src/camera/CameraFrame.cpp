/*
 * Holds a picture either as a ready QImage or as a QVideoFrame and answers size, pixel and drawing
 * requests from whichever is present. The image is checked first throughout, so a video frame is
 * converted only when toImage() is called on it.
 */
#include "CameraFrame.h"

#include <QPainter>

CameraFrame::CameraFrame(QImage image)
    : m_image(std::move(image))
{
}

CameraFrame::CameraFrame(QVideoFrame frame)
    : m_video(std::move(frame))
{
}

bool CameraFrame::isNull() const { return m_image.isNull() && !m_video.isValid(); }

QSize CameraFrame::size() const { return m_image.isNull() ? m_video.size() : m_image.size(); }

QImage CameraFrame::toImage() const
{
    if (!m_image.isNull())
        return m_image;
    // A failed conversion also gives a null image, so callers must test the result even when
    // isNull() was false.
    return m_video.isValid() ? m_video.toImage() : QImage();
}

void CameraFrame::paint(QPainter& painter, const QRectF& target) const
{
    if (!m_image.isNull()) {
        painter.drawImage(target, m_image);
        return;
    }
    if (m_video.isValid()) {
        // paint() is not const in Qt 6.4; the frame shares its buffer with the copy.
        QVideoFrame frame = m_video;
        frame.paint(&painter, target, {});
    }
}
