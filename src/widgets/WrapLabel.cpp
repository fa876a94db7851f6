/*
 * Paints wrapped text over an optional rounded background. The setters store a value and ask for a
 * repaint but never resize the label, so a caller that sizes it by fittingSize() has to ask again
 * after a change. Measuring and painting use the same font, inset and alignment, which keeps the
 * two in step.
 */
#include "WrapLabel.h"

#include "Kit.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

WrapLabel::WrapLabel(QWidget* parent)
    : QWidget(parent)
    , m_font(systemFont(14))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WrapLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void WrapLabel::setTextFont(const QFont& font)
{
    m_font = font;
    update();
}

void WrapLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void WrapLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void WrapLabel::setInset(double inset)
{
    m_inset = inset;
    update();
}

void WrapLabel::setBackground(const QColor& fill, double radius, const QColor& border)
{
    m_fill = fill;
    m_radius = radius;
    m_border = border;
    update();
}

QSizeF WrapLabel::fittingSize(double width) const
{
    if (m_text.isEmpty())
        return {0, 0};
    // The inset counts on both sides: a width of 200 with an inset of 10 leaves 180. The minimum
    // of 1 keeps the wrap width positive in a very narrow label.
    return ::fittingSize(m_text, m_font, std::max(1.0, width - 2 * m_inset), 0, m_alignment);
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_fill.alpha() > 0 || m_border.alpha() > 0) {
        QPainterPath body;
        body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        p.fillPath(body, m_fill);
        // The clip stays on for the text below, which is cut at the rounded body.
        p.setClipPath(body);
        if (m_border.alpha() > 0) {
            p.setPen(QPen(m_border, 1));
            p.drawPath(body);
        }
    }
    if (m_text.isEmpty())
        return;
    QTextLayout layout(m_text, m_font);
    layoutWrapped(layout, std::max(1.0, width() - 2 * m_inset), 0, m_alignment);
    p.setPen(m_color);
    layout.draw(&p, QPointF(m_inset, 0));
}
