/*
 * Draws a disc with an icon and a caption, and fades the disc colour and the glow when the state
 * changes. setOn() and the enter and leave handlers set a flag and call restyle(), which takes the
 * current m_disc and m_shadow as start values and runs m_anim towards new ones; paintEvent() draws
 * whatever the animation has reached. A click is passed to onClick and leaves m_on alone, which
 * changes only in setOn().
 */
#include "QuickButton.h"

#include "Constants.h"
#include "Kit.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QColor mixColor(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
        static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
        static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
        static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

QuickButton::QuickButton(const QString& title, const QString& sym, const QString& tip, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(symbol(sym, 15, QFont::DemiBold))
{
    setAttribute(Qt::WA_Hover);
    setToolTip(tip);
    setAccessibleName(title);
    resize(74, 66);
    // Has to be set before restyle(), which reads it as the start colour. It equals the off look,
    // so the first run shows no change.
    m_disc = QColor::fromRgbF(1, 1, 1, 0.08f);
    m_anim.setDuration(180);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        m_disc = mixColor(m_fromDisc, m_toDisc, t);
        m_shadow = m_fromShadow + (m_toShadow - m_fromShadow) * t;
        update();
    });
    restyle();
}

void QuickButton::setOn(bool on)
{
    m_on = on;
    restyle();
}

void QuickButton::restyle()
{
    // Stopped before the current values are taken as the new start; start() would otherwise have
    // no effect during a fade.
    m_anim.stop();
    m_fromDisc = m_disc;
    m_fromShadow = m_shadow;
    // Being on outranks hovering: the pointer brightens the disc only while the button is off.
    m_toDisc = m_on ? accent : QColor::fromRgbF(1, 1, 1, m_hover ? 0.16f : 0.08f);
    m_toShadow = m_on ? 0.6 : 0.0;
    m_anim.start();
}

void QuickButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A button whose window is not there yet is shown, dimmed, and takes no clicks.
    if (!isEnabled())
        p.setOpacity(0.35);
    const double w = width();
    const double h = height();
    const QRectF disc = upRect(h, (w - 42) / 2, 22, 42, 42);
    if (m_shadow > 0) {
        // The gradient reaches 31 from the centre and the disc ends at 21, so the glow is
        // strongest at 21 / 31, about 0.68, and fades out over the last 10. The disc is then
        // painted over the middle.
        QRadialGradient glow(disc.center(), 21 + 10);
        QColor c = accent;
        c.setAlphaF(static_cast<float>(m_shadow));
        glow.setColorAt(21.0 / 31, c);
        c.setAlphaF(0);
        glow.setColorAt(1.0, c);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(disc.center(), 31, 31);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_disc);
    p.drawEllipse(disc);
    const QPixmap icon = tinted(m_icon, Qt::white);
    if (!icon.isNull()) {
        const QSizeF s = icon.deviceIndependentSize();
        p.drawPixmap(QPointF(disc.center().x() - s.width() / 2, disc.center().y() - s.height() / 2), icon);
    }
    p.setFont(systemFont(11, QFont::Medium));
    p.setPen(QColor::fromRgbF(1, 1, 1, m_on ? 0.95f : 0.65f));
    p.drawText(upRect(h, 0, 2, w, 16), Qt::AlignCenter, m_title);
}

void QuickButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}

void QuickButton::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    m_hover = true;
    restyle();
}

void QuickButton::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    m_hover = false;
    restyle();
}

// Accepting the press keeps it from a parent such as Panel, which would take it for the start of a
// drag, and brings the release to this widget.
void QuickButton::mousePressEvent(QMouseEvent* e) { e->accept(); }
void QuickButton::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

void QuickButton::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // Letting go outside the button cancels the click, and an unset onClick is skipped.
    if (rect().contains(e->position().toPoint()) && onClick)
        onClick(this);
}
