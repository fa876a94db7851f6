#include "CameraPreview.h"

#include "CameraSource.h"
#include "Constants.h"
#include "Geometry.h"
#include "Settings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kRadius = 16;
constexpr double kBoxRadius = 6;
// A box must stay larger than this (normalized) to hold a line of text.
constexpr double kMinBoxWidth = 0.03;
constexpr double kMinBoxHeight = 0.02;
// The preview does not need every frame: converting each one for the screen would take
// CPU time the recognizer and the game need more.
constexpr int kRepaintMs = 66;

QRectF aspectFit(const QSizeF& content, const QRectF& bounds)
{
    if (content.isEmpty() || bounds.isEmpty())
        return bounds;
    const QSizeF fitted = content.scaled(bounds.size(), Qt::KeepAspectRatio);
    return {bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2,
        fitted.width(), fitted.height()};
}

} // namespace

CameraPreview::CameraPreview(CameraSource& source, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_box(Settings::camBox())
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::CrossCursor);
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(kRepaintMs);
    connect(&m_repaint, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&m_source, &CameraSource::frameArrived, this, [this] {
        if (isVisible() && !m_repaint.isActive())
            m_repaint.start();
    });
}

void CameraPreview::setBox(const QRectF& box)
{
    m_box = box;
    update();
}

void CameraPreview::setStill(const QImage& image)
{
    m_still = image;
    update();
}

QRectF CameraPreview::videoRect() const { return aspectFit(m_source.videoSize(), QRectF(rect())); }

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.setClipPath(body);
    p.fillRect(rect(), Qt::black);

    const QRectF v = videoRect();
    m_source.latestFrame().paint(p, v);
    if (!m_still.isNull())
        p.drawImage(aspectFit(m_still.size(), QRectF(rect())), m_still);

    // The box is y-up inside the video picture; the view paints y-down.
    const QRectF vUp = flippedToQt(v, height());
    const QRectF boxUp(vUp.x() + m_box.x() * vUp.width(), vUp.y() + m_box.y() * vUp.height(),
        m_box.width() * vUp.width(), m_box.height() * vUp.height());
    const QRectF shown = flippedToQt(boxUp, height());
    QPainterPath shape;
    shape.addRoundedRect(shown, kBoxRadius, kBoxRadius);
    QColor fill = accent;
    fill.setAlphaF(0.12f);
    p.fillPath(shape, fill);
    // A soft pink glow around the outline.
    for (int i = 3; i >= 1; --i) {
        QColor glow = accent;
        glow.setAlphaF(static_cast<float>(0.8 * 0.18 / i));
        p.strokePath(shape, QPen(glow, 2 + 2.5 * i));
    }
    QPen outline(accent, 2);
    outline.setDashPattern({4, 2.5}); // 8 on, 5 off in pixels at this pen width
    p.strokePath(shape, outline);
}

void CameraPreview::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_dragStart = e->position();
}

void CameraPreview::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragStart)
        return;
    const QPointF start = up(*m_dragStart);
    const QPointF now = up(e->position());
    const QRectF v = flippedToQt(videoRect(), height()); // y upwards
    const double x0 = (std::min(start.x(), now.x()) - v.left()) / v.width();
    const double x1 = (std::max(start.x(), now.x()) - v.left()) / v.width();
    const double y0 = (std::min(start.y(), now.y()) - v.top()) / v.height();
    const double y1 = (std::max(start.y(), now.y()) - v.top()) / v.height();
    const double left = std::max(x0, 0.0);
    const double bottom = std::max(y0, 0.0);
    const QRectF box(left, bottom, std::min(x1, 1.0) - left, std::min(y1, 1.0) - bottom);
    // Too small to hold a line, or wholly off the picture: the old box stays.
    if (box.width() > kMinBoxWidth && box.height() > kMinBoxHeight)
        setBox(box);
}

void CameraPreview::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_dragStart)
        return;
    m_dragStart.reset();
    if (onBox)
        onBox(m_box);
}
