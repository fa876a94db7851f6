#include "GlassBox.h"

#include "Panel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define SABREVANE_HAVE_XCB 1
#endif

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
    m_glassVisible = visible;
    if (auto* panel = qobject_cast<Panel*>(window()))
        panel->updateShape();
    update();
}

void GlassBox::setOffsetY(double dy)
{
    m_offsetY = dy;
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
#ifdef SABREVANE_HAVE_XCB
    // KWin blurs what lies behind the region named in _KDE_NET_WM_BLUR_BEHIND_REGION;
    // other window managers ignore the property.
    QWidget* top = window();
    if (!top->isWindow() || !top->testAttribute(Qt::WA_WState_Created) || !isVisible())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    static xcb_atom_t atom = XCB_NONE;
    if (atom == XCB_NONE) {
        const QByteArray name = QByteArrayLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION");
        auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
        if (auto* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            atom = reply->atom;
            free(reply);
        }
    }
    if (atom == XCB_NONE)
        return;
    const QPoint origin = mapTo(top, QPoint(0, 0));
    const double dpr = top->devicePixelRatioF();
    const uint32_t data[4] = {static_cast<uint32_t>(origin.x() * dpr), static_cast<uint32_t>(origin.y() * dpr),
        static_cast<uint32_t>(width() * dpr), static_cast<uint32_t>(height() * dpr)};
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(top->winId()), atom, XCB_ATOM_CARDINAL, 32, 4, data);
#endif
}
