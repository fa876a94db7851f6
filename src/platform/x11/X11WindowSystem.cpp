#include "X11WindowSystem.h"

#include "XcbOwned.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstring>

X11WindowSystem::X11WindowSystem()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        m_conn = x11->connection();
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
}

X11WindowSystem::~X11WindowSystem()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

xcb_atom_t X11WindowSystem::atom(const char* name) const
{
    if (!m_conn)
        return XCB_NONE;
    const auto reply = xcbOwned(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool X11WindowSystem::compositorRunning() const
{
    if (!m_conn)
        return true;
    // The atom never changes; its owner is asked every time.
    if (m_compositorSelection == XCB_NONE)
        m_compositorSelection = atom("_NET_WM_CM_S0");
    if (m_compositorSelection == XCB_NONE)
        return false;
    const auto owner = xcbOwned(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_compositorSelection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

Qt::WindowFlags X11WindowSystem::floatingFlags(bool clickThrough, bool acceptsKeys) const
{
    // Measured: without override-redirect openbox keeps a focused full-screen window
    // above the panel.
    return WindowSystem::floatingFlags(clickThrough, acceptsKeys) | Qt::X11BypassWindowManagerHint;
}

void X11WindowSystem::requestBlurBehind(QWidget* window, const QRect& area)
{
    // KWin blurs what lies behind the region named in _KDE_NET_WM_BLUR_BEHIND_REGION;
    // other window managers ignore the property.
    if (!m_conn || !window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    if (m_blurAtom == XCB_NONE)
        m_blurAtom = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    if (m_blurAtom == XCB_NONE)
        return;
    const uint32_t data[4] = {static_cast<uint32_t>(area.x()), static_cast<uint32_t>(area.y()),
        static_cast<uint32_t>(area.width()), static_cast<uint32_t>(area.height())};
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), m_blurAtom,
        XCB_ATOM_CARDINAL, 32, 4, data);
}

void X11WindowSystem::watchStacking()
{
    if (!m_conn || !QCoreApplication::instance())
        return;
    // Add substructure notification to whatever Qt already selected on the root, so the
    // maps and restacks of other clients reach us.
    const auto attrs
        = xcbOwned(xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, m_root), nullptr));
    const uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

bool X11WindowSystem::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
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
    // Override-redirect windows are outside the window manager's stacking, so nothing
    // else would raise them again. Our own raises come back as configure events too, and
    // our own menus and tooltips must stay above the panels they belong to: only other
    // clients' windows count.
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->handle() && w->winId() == window)
            return false;
    }
    if (!m_restackQueued) {
        m_restackQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_restackQueued = false;
            restackAll();
        });
    }
    return false;
}
