/*
 * Draws a button whose background, border and glow fade between states. The flags m_on and
 * m_hovering decide the look: setOn() and the enter and leave handlers change a flag and call
 * restyle(), which picks target values and starts m_anim. Each animation step blends start and
 * target into m_bg, m_border and m_glow, and paintEvent() draws those. A click does not flip m_on
 * here; that takes a call to setOn().
 */
#include "PillButton.h"

#include "Constants.h"
#include "Kit.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Blends each channel on its own, alpha included: halfway from Qt::transparent (black with alpha
// 0) to white with alpha 20 lies a mid grey with alpha 10.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
        static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Paints a soft glow of `color` around a rounded shape, outside the shape.
void paintGlow(QPainter& p, const QRectF& r, double radius, QColor color, double blur)
{
    if (color.alpha() == 0)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    const int steps = 6;
    // Read once before the loop, as each pass overwrites the alpha of the colour.
    const double base = color.alphaF();
    // The largest and faintest shape comes first and the smaller ones stack on it, so the glow
    // thickens towards the edge. With a blur of 3, i = 6 grows the shape by 3 at base * 0.35 / 6,
    // and i = 1 grows it by 0.5 at base * 0.35.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps;
        color.setAlphaF(static_cast<float>(base * 0.35 * (1.0 - double(i - 1) / steps)));
        p.setBrush(color);
        p.drawRoundedRect(r.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    p.restore();
}

} // namespace

PillButton::PillButton(const QString& text, const QString& symbolName, const QString& tip, bool circle, QWidget* parent)
    : QAbstractButton(parent)
    , m_circle(circle)
    , m_text(text)
{
    setToolTip(tip);
    setAccessibleName(text.isEmpty() ? tip : text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    if (!symbolName.isEmpty())
        m_symbol = symbol(symbolName, circle ? 14 : 13, QFont::DemiBold);
    setFont(systemFont(13, QFont::Medium));
    m_anim.setDuration(180);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        m_bg = mix(m_fromBg, m_toBg, t);
        m_border = mix(m_fromBorder, m_toBorder, t);
        m_glow = m_fromGlow + (m_toGlow - m_fromGlow) * t;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { update(); });
    // Sets the first look at once, so nothing fades in when the button appears.
    restyle(false);
}

void PillButton::setOn(bool on)
{
    m_on = on;
    restyle(true);
}

void PillButton::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text.isEmpty() ? toolTip() : text);
    // The size hint depends on the text, so layouts have to ask for it again.
    updateGeometry();
    update();
}

QSize PillButton::sizeHint() const
{
    if (m_circle)
        return {34, 34};
    // Measured in the heavier weight that paintEvent() uses when the button is on, so switching it
    // does not change the width asked for.
    const QFontMetricsF fm(systemFont(13, QFont::DemiBold));
    double natural = std::ceil(fm.horizontalAdvance(m_text));
    // The image width is in device pixels; 28 pixels at a ratio of 2 count as 14.
    if (!m_symbol.isNull())
        natural += m_symbol.width() / m_symbol.devicePixelRatio() + (m_text.isEmpty() ? 0 : 4);
    // The natural width of a borderless button: its content plus a few pixels of inset.
    natural += 6;
    // A text 40 wide with a symbol 14 wide asks for 40 + 14 + 4 + 6 + 22 = 86.
    return {static_cast<int>(natural) + 22, 32};
}

void PillButton::restyle(bool animated)
{
    const QColor bg = m_on ? QColor::fromRgbF(1, 1, 1, 0.92f)
        : m_hovering       ? QColor(255, 255, 255, 20)
                           : Qt::transparent;
    const QColor border = m_on ? QColor(Qt::white) : QColor(Qt::transparent);
    const double glow = m_on ? 0.45 : 0.0;
    // start() does nothing on a running animation, so the fade is stopped first. Without animation
    // this also keeps an unfinished fade from overwriting the values set below.
    m_anim.stop();
    if (!animated) {
        m_bg = bg;
        m_border = border;
        m_glow = glow;
        update();
        return;
    }
    // Starting from what is shown now, not from the last target, lets a fade turn back midway
    // without a jump.
    m_fromBg = m_bg;
    m_fromBorder = m_border;
    m_fromGlow = m_glow;
    m_toBg = bg;
    m_toBorder = border;
    m_toGlow = glow;
    m_anim.start();
    update();
}

void PillButton::enterEvent(QEnterEvent* e)
{
    QAbstractButton::enterEvent(e);
    m_hovering = true;
    restyle(true);
}

void PillButton::leaveEvent(QEvent* e)
{
    QAbstractButton::leaveEvent(e);
    m_hovering = false;
    restyle(true);
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the outline of width 1 falls on whole pixels inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = height() / 2.0;
    QColor glow = accent;
    glow.setAlphaF(static_cast<float>(m_glow));
    // The glow would be clipped by the button's own bounds; draw it inside the border.
    paintGlow(p, r.adjusted(3, 3, -3, -3), radius - 3, glow, 3);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_bg);
    p.drawRoundedRect(r, radius, radius);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 24));
        p.drawRoundedRect(r, radius, radius);
    }

    const QColor imageColor = m_on ? accent : labelColor();
    const QPixmap image = tinted(m_symbol, imageColor);
    const QSizeF imageSize = image.isNull() ? QSizeF() : image.deviceIndependentSize();
    // A circle shows its symbol alone, even when it has a text.
    if (m_circle || m_text.isEmpty()) {
        if (!image.isNull())
            p.drawPixmap(QPointF((width() - imageSize.width()) / 2, (height() - imageSize.height()) / 2), image);
        return;
    }
    const QFont f = systemFont(13, m_on ? QFont::DemiBold : QFont::Medium);
    const QFontMetricsF fm(f);
    const double textW = fm.horizontalAdvance(m_text);
    const double gap = image.isNull() ? 0 : 4;
    const double total = imageSize.width() + gap + textW;
    // Symbol, gap and text are centred as one group: 58 of content in a width of 86 starts at 14.
    double x = (width() - total) / 2;
    if (!image.isNull()) {
        p.drawPixmap(QPointF(x, (height() - imageSize.height()) / 2), image);
        x += imageSize.width() + gap;
    }
    p.setFont(f);
    p.setPen(m_on ? QColor::fromRgbF(0.08f, 0.08f, 0.08f) : labelColor());
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}
