#include "GlowBorder.h"

#include "Constants.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

GlowBorder::GlowBorder(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(4000);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        // Only the outline changes (the edges and the rounded corners): widgets under the
        // inside need no repaint.
        if (isVisible()) {
            const int r = static_cast<int>(std::ceil(m_radius)) + 2;
            update(QRegion(rect()) - QRegion(rect().adjusted(3, r, -3, -r)) - QRegion(rect().adjusted(r, 3, -r, -3)));
        }
    });
    m_spin.start();
}

void GlowBorder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Qt's conical gradient runs counter-clockwise from its angle; turning the start
    // angle backwards makes the colours travel clockwise.
    QConicalGradient grad(QRectF(rect()).center(), -m_angle);
    grad.setColorAt(0.0, accent);
    grad.setColorAt(1.0 / 3, violet);
    grad.setColorAt(2.0 / 3, accent2);
    grad.setColorAt(1.0, accent);
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);
    p.setPen(QPen(QBrush(grad), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
