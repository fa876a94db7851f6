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
    m_frame.setTimerType(Qt::PreciseTimer);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        m_angle = turnedMs() * 360.0 / kTurnMs;
        // Only the outline changes (the edges and the rounded corners): widgets under the
        // inside need no repaint.
        const int r = static_cast<int>(std::ceil(m_radius)) + 2;
        update(QRegion(rect()) - QRegion(rect().adjusted(3, r, -3, -r)) - QRegion(rect().adjusted(r, 3, -r, -3)));
    });
}

// Turning only while shown, and at a modest frame rate: the outline is a thin soft
// gradient whose colours move 1.5 degrees per frame at 60 frames a second, which nobody
// tells from a third of that, while every frame is a repaint of a translucent window
// that the desktop composites again over the game.
void GlowBorder::showEvent(QShowEvent*)
{
    if (m_frame.isActive())
        return;
    m_clock.start();
    m_frame.start();
}

void GlowBorder::hideEvent(QHideEvent*)
{
    if (!m_frame.isActive())
        return;
    m_turnedMs = turnedMs();
    m_frame.stop();
}

double GlowBorder::turnedMs() const { return std::fmod(m_turnedMs + static_cast<double>(m_clock.elapsed()), kTurnMs); }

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
