#include "X11WindowSystem.h"

#include "XcbOwned.h"

#include "Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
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
    m_grabRetry.setInterval(50);
    connect(&m_grabRetry, &QTimer::timeout, this, [this] {
        if (!m_keyboard || grabRootKeyboard() || ++m_grabTries >= 40)
            m_grabRetry.stop();
        if (m_grabTries >= 40 && !m_keyboardGrabbed)
            qCWarning(lcShell) << "another program holds the keyboard; Escape may not reach the selection";
    });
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

WId X11WindowSystem::activeWindow() const
{
    if (!m_conn)
        return WindowSystem::activeWindow();
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    if (active == XCB_NONE)
        return 0;
    const auto prop = xcbOwned(
        xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, m_root, active, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) < 4)
        return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(prop.get()));
}

bool X11WindowSystem::ownsWindow(WId window) const
{
    if (!m_conn)
        return WindowSystem::ownsWindow(window);
    // Every window our connection creates carries its resource-id base.
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    return (static_cast<uint32_t>(window) & ~setup->resource_id_mask) == setup->resource_id_base;
}

void X11WindowSystem::activateWindow(WId window)
{
    if (!m_conn) {
        WindowSystem::activateWindow(window);
        return;
    }
    if (window == 0)
        return;
    // The window manager decides about focus. Source 2 marks a request made on the user's
    // behalf, which focus-stealing prevention lets through.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window);
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&ev));
    xcb_flush(m_conn);
}

bool X11WindowSystem::grabRootKeyboard()
{
    const auto reply = xcbOwned(xcb_grab_keyboard_reply(m_conn,
        xcb_grab_keyboard(m_conn, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    m_keyboardGrabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    return m_keyboardGrabbed;
}

bool X11WindowSystem::takeKeyboard(QWidget* target)
{
    if (!m_conn)
        return WindowSystem::takeKeyboard(target);
    m_keyboard = target;
    installFilter();
    // Qt's own grab names the widget that every key event reaching this program goes to,
    // whichever of our windows Qt thinks has the focus. The grab on the root that follows
    // replaces whatever X grab Qt managed to make on the (maybe not yet mapped) window.
    target->grabKeyboard();
    if (grabRootKeyboard())
        return true;
    m_grabTries = 0;
    m_grabRetry.start();
    return false;
}

void X11WindowSystem::releaseKeyboard()
{
    if (!m_conn) {
        WindowSystem::releaseKeyboard();
        return;
    }
    m_grabRetry.stop();
    WindowSystem::releaseKeyboard();
    // Whatever grab is left, ours on the root or Qt's on the window.
    xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
    xcb_flush(m_conn);
    m_keyboardGrabbed = false;
}

void X11WindowSystem::redirectKey(xcb_generic_event_t* ev) const
{
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (!m_keyboardGrabbed || !m_keyboard || key->event != m_root)
        return;
    const QWidget* target = m_keyboard->window();
    if (!target->testAttribute(Qt::WA_WState_Created))
        return;
    key->event = static_cast<xcb_window_t>(target->winId());
    key->child = XCB_NONE;
}

void X11WindowSystem::installFilter()
{
    if (m_filtering || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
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
    installFilter();
}

bool X11WindowSystem::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = ev->response_type & ~0x80;
    if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
        redirectKey(ev);
        return false;
    }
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

namespace {

// Our shown top-level windows over a root rectangle, with where they are.
QList<std::pair<QWindow*, QRect>> ownOver(const QRect& rect)
{
    QList<std::pair<QWindow*, QRect>> out;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->handle())
            continue;
        const double dpr = window->devicePixelRatio();
        const QRect g = window->geometry();
        const QRect native(QPoint(qRound(g.x() * dpr), qRound(g.y() * dpr)), g.size() * dpr);
        if (native.intersects(rect))
            out.append({window, native});
    }
    return out;
}

} // namespace

QList<QRect> X11WindowSystem::ownWindowsOver(const QRect& rect) const
{
    QList<QRect> out;
    for (const auto& [window, native] : ownOver(rect))
        out.append(native);
    return out;
}

Withdrawal X11WindowSystem::withdrawOwn(const QRect& rect)
{
    if (!m_conn)
        return {};
    Withdrawal out;
    QList<QPointer<QWindow>> taken;
    for (const auto& [window, native] : ownOver(rect)) {
        // What it shows, to tell a picture the compositor took before it left.
        if (QWidget* widget = QWidget::find(window->winId()))
            out.shown.append({native, widget->grab().toImage()});
        xcb_unmap_window(m_conn, static_cast<xcb_window_t>(window->winId()));
        taken.append(window);
    }
    if (taken.isEmpty())
        return {};
    // A round trip: when it answers, the server has taken the windows away.
    xcbOwned(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    xcb_connection_t* conn = m_conn;
    out.putBack = [conn, taken] {
        for (const QPointer<QWindow>& window : taken) {
            // A window the program hid meanwhile stays hidden.
            if (window && window->isVisible() && window->handle())
                xcb_map_window(conn, static_cast<xcb_window_t>(window->winId()));
        }
        xcb_flush(conn);
    };
    return out;
}
