/*
 * Paints a translucent rounded body and carries a child widget for the caller's content, which Qt
 * draws on top of it. The vertical offset shifts the painted body and the child together while the
 * box's own geometry stays put, so a parent layout is not disturbed. Showing or resizing the box
 * also passes its rectangle to the window system for blurring, provided it sits in a Panel.
 */
#include "GlassBox.h"

#include "Panel.h"
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

GlassContent::GlassContent(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassContent::setBackground(const QColor& color, double radius)
{
    if (color == m_background && radius == m_radius)
        return;
    m_background = color;
    m_radius = radius;
    update();
}

void GlassContent::paintEvent(QPaintEvent*)
{
    // The default background is transparent, so nothing is painted until setBackground gives a
    // visible colour.
    if (m_background.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

GlassBox::GlassBox(double radius, std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent)
    , m_content(new GlassContent(this))
    , m_radius(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setTint(tint);
}

void GlassBox::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

void GlassBox::setGlassVisible(bool visible)
{
    if (visible == m_glassVisible)
        return;
    // Set before updateShape, so that code reading glassVisible() from there gets the new state.
    m_glassVisible = visible;
    if (auto* panel = qobject_cast<Panel*>(window()))
        panel->updateShape();
    update();
}

void GlassBox::setOffsetY(double dy)
{
    m_offsetY = dy;
    // A child widget moves by whole pixels while the body is painted at the exact offset: 7.6 puts
    // the content at 8 and the body at 7.6.
    m_content->move(0, static_cast<int>(std::lround(dy)));
    update();
}

void GlassBox::paintEvent(QPaintEvent*)
{
    if (!m_glassVisible)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).translated(0, m_offsetY).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(body, m_radius, m_radius);
    // The heads-up material: a dark, slightly blue-grey veil with a faint top light.
    QLinearGradient veil(body.topLeft(), body.bottomLeft());
    veil.setColorAt(0, QColor(44, 44, 52, 110));
    veil.setColorAt(1, QColor(22, 22, 28, 110));
    p.fillPath(path, veil);
    if (m_tint)
        p.fillPath(path, *m_tint);
    p.setPen(QPen(QColor(255, 255, 255, 56), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void GlassBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Applies the current offset again, or a resize in the middle of a rise would snap the content
    // back to the top.
    m_content->setGeometry(0, static_cast<int>(std::lround(m_offsetY)), width(), height());
    requestBlurBehind();
}

void GlassBox::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    requestBlurBehind();
}

void GlassBox::requestBlurBehind()
{
    // Only floating panels ask: their window system knows whether anything blurs.
    auto* panel = qobject_cast<Panel*>(window());
    // A resize before the first show ends here; showEvent then makes the request with the final
    // size.
    if (!panel || !isVisible())
        return;
    const QPoint origin = mapTo(panel, QPoint(0, 0));
    const double dpr = panel->devicePixelRatioF();
    // The rectangle is in device pixels relative to the panel: at a ratio of 1.5, a box at x 20
    // and 200 wide gives 30 and 300.
    panel->windowSystem().requestBlurBehind(panel,
        QRect(static_cast<int>(origin.x() * dpr), static_cast<int>(origin.y() * dpr), static_cast<int>(width() * dpr),
            static_cast<int>(height() * dpr)));
}
