#include "Panel.h"

#include "GlassBox.h"
#include "Kit.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define SABREVANE_HAVE_XCB 1
#endif

namespace {

QList<Panel*>& allPanels()
{
    static QList<Panel*> panels;
    return panels;
}

#ifdef SABREVANE_HAVE_XCB
// Watches the root window for other clients mapping or restacking their windows and
// puts our panels back on top. Override-redirect windows are outside the window
// manager's stacking, so nothing else would raise them again.
class Restacker : public QAbstractNativeEventFilter {
public:
    static void ensure()
    {
        static Restacker* instance = nullptr;
        if (instance || !qGuiApp)
            return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        instance = new Restacker(x11->connection());
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & ~0x80;
        xcb_window_t window = XCB_NONE;
        if (kind == XCB_MAP_NOTIFY)
            window = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
        else if (kind == XCB_CONFIGURE_NOTIFY)
            window = reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window;
        else
            return false;
        if (window == m_root || window == XCB_NONE)
            return false;
        // Our own raises come back as configure events too, and our own menus and
        // tooltips must stay above the panels they belong to: only others' windows count.
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == window)
                return false;
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, qApp, [this] {
                m_pending = false;
                Panel::restackAll();
            });
        }
        return false;
    }

private:
    explicit Restacker(xcb_connection_t* c)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        // Add substructure notification to whatever Qt already selected on the root.
        auto cookie = xcb_get_window_attributes(c, m_root);
        xcb_get_window_attributes_reply_t* attrs = xcb_get_window_attributes_reply(c, cookie, nullptr);
        const uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        free(attrs);
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    xcb_window_t m_root = XCB_NONE;
    bool m_pending = false;
};
#endif

} // namespace

Panel::Panel(bool clickThrough, bool acceptsKeys, QWidget* parent)
    : QWidget(parent)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
        | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (!acceptsKeys)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!acceptsKeys)
        setAttribute(Qt::WA_ShowWithoutActivating);
    // Dark appearance: every palette colour the kit does not paint itself.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, labelColor());
    pal.setColor(QPalette::Text, labelColor());
    pal.setColor(QPalette::ButtonText, labelColor());
    setPalette(pal);
    allPanels().append(this);
}

Panel::~Panel() { allPanels().removeAll(this); }

void Panel::setLevel(int level)
{
    m_level = level;
    if (isVisible())
        restackAll();
}

QRegion Panel::shape() const
{
    if (m_shape)
        return m_shape();
    if (auto* box = findChild<GlassBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box->geometry()), box->radius(), box->radius());
        return QRegion(path.toFillPolygon().toPolygon());
    }
    return QRegion(rect());
}

void Panel::updateShape()
{
    if (compositorRunning()) {
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    QRegion r = shape();
    // An empty mask means "no mask" to Qt; keep one pixel-free region instead by hiding
    // everything outside a zero-size rectangle at the corner.
    if (r.isEmpty())
        r = QRegion(0, 0, 1, 1);
    setMask(r);
}

QList<Panel*> Panel::visiblePanels()
{
    QList<Panel*> shown;
    for (Panel* p : allPanels())
        if (p->isVisible())
            shown.append(p);
    return shown;
}

void Panel::restackAll()
{
    QList<Panel*> shown = visiblePanels();
    std::stable_sort(shown.begin(), shown.end(), [](Panel* a, Panel* b) { return a->level() < b->level(); });
    for (Panel* p : shown)
        p->raise();
}

void Panel::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
#ifdef SABREVANE_HAVE_XCB
    Restacker::ensure();
#endif
    updateShape();
    restackAll();
}

void Panel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateShape();
}

void EscPanel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    KeyPanel::keyPressEvent(e);
}

Panel* makePanel(const QRect& contentRect, bool clickThrough, bool key)
{
    Panel* p = key ? new KeyPanel(clickThrough) : new Panel(clickThrough);
    p->setGeometry(contentRect);
    return p;
}
