/*
 * Paints a clickable card with an icon plate, a title, a subtitle and an optional key cap. State
 * changes from setOn and from the pointer entering or leaving all go through restyle, which picks
 * a target look and starts one animation from the look on screen; paintEvent reads only the
 * blended result. A second animation handles the press scale separately, so a click and a style
 * change can overlap. The glowing outline is a child widget shown while the card is on.
 */
#include "ModeCard.h"

#include "Constants.h"
#include "GlowBorder.h"
#include "Kit.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Blends each channel in a straight line, alpha included: t = 0 gives a and t = 1 gives b.
QColor mixColor(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
        static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

} // namespace

ModeCard::ModeCard(const QString& title, const QString& sub, const QString& sym, const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_glow(new GlowBorder(this))
    , m_icon(symbol(sym, 15, QFont::DemiBold))
    , m_title(title)
    , m_sub(sub)
    , m_key(key)
{
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title);
    resize(146, 96);
    m_glow->setRadius(18);
    m_glow->hide();
    m_anim.setDuration(200);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        m_look.bg = m_from.bg + (m_to.bg - m_from.bg) * t;
        m_look.border = m_from.border + (m_to.border - m_from.border) * t;
        m_look.plate = mixColor(m_from.plate, m_to.plate, t);
        m_look.shadow = m_from.shadow + (m_to.shadow - m_from.shadow) * t;
        update();
    });
    m_press.setDuration(150);
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toDouble();
        update();
    });
    restyle();
    // Jumps to the end of the transition restyle has just started, so a new card begins in its
    // resting look.
    m_anim.setCurrentTime(m_anim.duration());
}

void ModeCard::setOn(bool on)
{
    m_on = on;
    restyle();
}

void ModeCard::restyle()
{
    m_anim.stop();
    // Starting from the look on screen avoids a jump when a change is interrupted: leaving halfway
    // through the hover fade from 0.05 to 0.09 goes back from 0.07. Both ends must be set before
    // start(), which emits the first value at once.
    m_from = m_look;
    m_to.bg = m_on ? 0.13 : m_hover ? 0.09 : 0.05;
    m_to.border = m_on ? 0.0 : 0.08;
    m_to.plate = m_on ? accent : white(0.1);
    m_to.shadow = m_on ? 0.45 : 0.0;
    m_anim.start();
    m_glow->setVisible(m_on);
}

void ModeCard::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_glow->setGeometry(rect());
}

void ModeCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // Moves the origin to the centre for the scaling and back again, so a pressed card shrinks
    // evenly from all sides.
    p.translate(w / 2, h / 2);
    p.scale(m_scale, m_scale);
    p.translate(-w / 2, -h / 2);

    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_look.shadow > 0) {
        // The pink glow of an active card, kept inside the card's own bounds.
        for (int i = 4; i >= 1; --i) {
            QColor c = accent;
            // Each stroke is 2i wide and inset by i, so it reaches from the card's edge 2i pixels
            // inwards. At a full shadow of 0.45 the widest has alpha 0.0135 and the narrowest
            // 0.054, and their overlap makes the glow strongest at the edge.
            c.setAlphaF(static_cast<float>(m_look.shadow * 0.12 * (5 - i) / 4));
            p.setPen(QPen(c, i * 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(i, i, -i, -i), 18 - i, 18 - i);
        }
    }
    p.setPen(QPen(white(m_look.border), 1));
    p.setBrush(white(m_look.bg));
    p.drawRoundedRect(body, 18, 18);

    // upRect measures y from the bottom: at height 96 the plate's y is 52, which puts its top at
    // 96 - 52 - 30 = 14, equal to its left margin.
    const QRectF plate = upRect(h, 14, h - 44, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(m_look.plate);
    p.drawRoundedRect(plate, 15, 15);
    const QPixmap icon = tinted(m_icon, Qt::white);
    if (!icon.isNull()) {
        const QSizeF s = icon.deviceIndependentSize();
        p.drawPixmap(QPointF(plate.center().x() - s.width() / 2, plate.center().y() - s.height() / 2), icon);
    }

    p.setPen(Qt::white);
    p.setFont(systemFont(14, QFont::DemiBold));
    p.drawText(upRect(h, 14, 26, w - 20, 20), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    p.setPen(white(0.55));
    p.setFont(systemFont(11, QFont::Normal));
    p.drawText(upRect(h, 14, 10, w - 20, 16), Qt::AlignLeft | Qt::AlignVCenter, m_sub);

    if (m_key.isEmpty())
        return;
    // A longer key than "F1" (a binding the user chose) widens the cap to the left.
    const QFont keyFont = systemFont(10, QFont::Bold);
    // The right edge stays 12 pixels from the card's: a text 31.4 wide gives a cap of 32 + 10 =
    // 42, while short keys get 26.
    const double keyW = std::max(26.0, std::ceil(QFontMetricsF(keyFont).horizontalAdvance(m_key)) + 10);
    const QRectF keyRect = upRect(h, w - 12 - keyW, h - 32, keyW, 16);
    p.setPen(QPen(white(0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(keyRect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setPen(white(0.75));
    p.setFont(keyFont);
    p.drawText(keyRect, Qt::AlignCenter, m_key);
}

void ModeCard::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    m_hover = true;
    restyle();
}

void ModeCard::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    m_hover = false;
    restyle();
}

void ModeCard::mousePressEvent(QMouseEvent* e)
{
    // Accepting the press keeps the window from starting a move from the card.
    e->accept();
    // A bounce still running from the last release would otherwise overwrite the pressed scale.
    m_press.stop();
    m_scale = 0.97;
    update();
}

void ModeCard::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

void ModeCard::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    m_press.setStartValue(m_scale);
    m_press.setEndValue(1.0);
    m_press.start();
    // Dragging off the card before letting go cancels the click, though the card still springs
    // back.
    if (rect().contains(e->position().toPoint()) && onClick)
        onClick();
}
