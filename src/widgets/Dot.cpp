/*
 * Paints an antialiased ellipse that fills the widget, and repaints only when setColor brings a
 * colour different from the current one.
 */
#include "Dot.h"

#include <QPainter>

Dot::Dot(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
}

void Dot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
}
