/*
 * Reads rectangles of an X11 screen into images with the program's own windows left out, and lists
 * the programs that have windows there. The public methods hand most of their work to a Worker,
 * whose thread runs one request at a time and answers through a future. A capture lists the root's
 * children, finds which of them belong to this program, paints the others onto a server-side
 * canvas, scales it there and fetches the result through shared memory or the socket. Where the
 * server can't support that, the plain root window is read instead. The connection is set up
 * before the thread starts; only the description of our own windows is shared under a mutex.
 */
#include "X11Capture.h"

#include "Log.h"
#include "XcbOwned.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPromise>
#include <QRegion>
#include <QSet>
#include <QThread>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// Replies from xcb are malloc'ed, so the owner releases them with free; an empty one is built as
// (nullptr, &std::free).
template <typename T> using Reply = XcbOwned<T>;
template <typename T> Reply<T> reply(T* r) { return xcbOwned(r); }

// Render takes 16.16 fixed-point numbers. The cast truncates towards zero, so half a unit is added
// away from zero first to round: 2/3 gives 43690.67, then 43691.17, stored as 43691.
xcb_render_fixed_t toFixed(double v) { return static_cast<xcb_render_fixed_t>(v * 65536.0 + (v >= 0 ? 0.5 : -0.5)); }

// A top-level window as the capture needs it.
struct TopWindow {
    // Filled by viewableTopWindows() for one capture and thrown away after it; the id may already
    // be stale when it is drawn.
    xcb_window_t id = XCB_NONE;
    QRect outer; // root coordinates, border included
    QRect inner; // root coordinates of the contents
    xcb_visualid_t visual = 0;
    bool translucent = false; // an alpha channel: what lies below shows through
    bool shaped = false; // a bounding shape: only part of the rectangle is the window
};

} // namespace

// Owns the connection, the capture thread and the shared-memory segment. Captures and listings
// reach it through post(), so they run one after another and can share the segment and the
// remembered ancestors without a lock.
class X11Capture::Worker {
public:
    explicit Worker(const QByteArray& displayName);
    ~Worker();

    // Runs fn on the capture thread and hands its result (or ScreenCaptureError) to the future.
    template <typename T> QFuture<T> post(std::function<T(Worker&)> fn)
    {
        // QPromise can only be moved, so a shared pointer holds it: the queued call keeps it alive
        // until the result is in, after post() has returned.
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            m_context,
            [this, fn = std::move(fn), promise] {
                // An exception must not escape into the thread's event loop. Other standard
                // exceptions are rewrapped, so whoever waits on the future has one error type to
                // handle, and finish() is reached on both paths.
                try {
                    promise->addResult(fn(*this));
                } catch (const ScreenCaptureError&) {
                    promise->setException(std::current_exception());
                } catch (const std::exception& e) {
                    promise->setException(std::make_exception_ptr(ScreenCaptureError(e.what())));
                }
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }

    // Asked from the caller's thread as well as the capture thread. A connection that breaks later
    // turns this false for good, since xcb does not reconnect.
    bool connected() const { return m_conn && !xcb_connection_has_error(m_conn); }
    bool composes() const { return m_composite; }

    QImage composed(const QRect& rect, const QSize& outputSize);
    QImage rootImage(const QRect& rect, const QSize& outputSize);
    QList<ShareableApplication> applications();
    bool canSeeScreen();

    // Called from outside the capture thread. A capture copies the list when it runs, not when it
    // is requested, so a change made now also applies to captures still waiting in the queue.
    void setOwnWindows(const QList<quint32>& windows)
    {
        QMutexLocker lock(&m_ownMutex);
        m_ownWindows = windows;
    }
    // Base and mask describe one client's range of resource ids and must change together, hence
    // one lock for both; a mask of 0 switches that test off.
    void setOwnClient(quint32 base, quint32 mask)
    {
        QMutexLocker lock(&m_ownMutex);
        m_ownBase = base;
        m_ownMask = mask;
    }

private:
    void requireConnection() const;
    QList<TopWindow> viewableTopWindows(const QRect& rect, QSet<xcb_window_t>* own);
    QSet<xcb_window_t> ownTops(const QList<xcb_window_t>& rootChildren);
    QImage read(xcb_drawable_t drawable, const QRect& source);
    bool ensureShm(size_t bytes);
    void dropShm();
    void drainErrors();
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_root = XCB_NONE;
    bool m_composite = false;
    bool m_xfixes = false;
    bool m_shm = false;
    bool m_shape = false;
    // Keeps the fallback warning in composed() to one log line instead of one per capture.
    bool m_loggedRoot = false;
    xcb_render_pictformat_t m_rootFormat = 0;
    // Picture format for each visual. A window whose visual is missing here cannot be wrapped in a
    // Render picture, so composed() does not paint it.
    QHash<xcb_visualid_t, xcb_render_pictformat_t> m_formats;
    QSet<xcb_render_pictformat_t> m_alphaFormats;

    // One shared-memory segment, grown as needed, for reading pictures without copying
    // them through the socket.
    xcb_shm_seg_t m_shmSeg = 0;
    int m_shmId = -1;
    void* m_shmAddr = nullptr;
    size_t m_shmSize = 0;

    // Our windows and the root child that held each of them at the last look.
    QMutex m_ownMutex;
    // The mutex guards this list and the two id values below it. The ancestor map after them is
    // touched on the capture thread alone.
    QList<quint32> m_ownWindows;
    quint32 m_ownBase = 0;
    quint32 m_ownMask = 0;
    QHash<xcb_window_t, xcb_window_t> m_topOf;

    QThread m_thread;
    QObject* m_context = nullptr;
};

// Runs on the creating thread and waits for the server several times. The capabilities found here
// decide between composed() and rootImage(); a failed connection still leaves a working thread, so
// that later requests fail through their futures.
X11Capture::Worker::Worker(const QByteArray& displayName)
{
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so success is asked for through
    // connected(), and the destructor disconnects in either case. A null name means the display
    // from the environment.
    m_conn = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (connected()) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        // The roots come as a list, and the display's default screen is reached by stepping:
        // screen number 1 takes one step from the first.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        m_root = m_screen->root;

        const xcb_query_extension_reply_t* render = xcb_get_extension_data(m_conn, &xcb_render_id);
        const xcb_query_extension_reply_t* composite = xcb_get_extension_data(m_conn, &xcb_composite_id);
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_conn, &xcb_xfixes_id);
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(m_conn, &xcb_shm_id);
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(m_conn, &xcb_shape_id);
        m_shape = shape && shape->present;

        if (render && render->present) {
            // The answer isn't needed, but an extension expects a client to announce its version
            // before using it.
            reply(xcb_render_query_version_reply(m_conn, xcb_render_query_version(m_conn, 0, 11), nullptr));
            auto formats
                = reply(xcb_render_query_pict_formats_reply(m_conn, xcb_render_query_pict_formats(m_conn), nullptr));
            if (formats) {
                for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.get()); f.rem;
                     xcb_render_pictforminfo_next(&f)) {
                    // Only formats with an alpha channel go into this set; viewableTopWindows()
                    // uses it to tell windows that let others show through.
                    if (f.data->direct.alpha_mask != 0)
                        m_alphaFormats.insert(f.data->id);
                }
                for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem;
                     xcb_render_pictscreen_next(&s)) {
                    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
                        for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                             xcb_render_pictvisual_next(&v))
                            m_formats.insert(v.data->visual, v.data->format);
                    }
                }
            }
            // Stays 0 when the root's visual has no format, which rules out composing below.
            m_rootFormat = m_formats.value(m_screen->root_visual, 0);
        }
        if (xfixes && xfixes->present) {
            auto v = reply(xcb_xfixes_query_version_reply(m_conn, xcb_xfixes_query_version(m_conn, 5, 0), nullptr));
            // Regions came with XFixes 2, and composed() needs them to clip shaped windows.
            m_xfixes = v && v->major_version >= 2;
        }
        // Composing needs all three: redirected windows to read from, a root format for the canvas
        // and regions for shapes. If one is missing, m_composite stays false and captures read the
        // root window.
        if (composite && composite->present && m_rootFormat && m_xfixes) {
            auto v
                = reply(xcb_composite_query_version_reply(m_conn, xcb_composite_query_version(m_conn, 0, 4), nullptr));
            // Accepts 0.2 and later, so 0.1 is turned down while 1.0 passes on its major number.
            if (v && (v->major_version > 0 || v->minor_version >= 2)) {
                // Automatic redirection keeps the screen exactly as it was (the server
                // still draws it) while every window gets contents of its own that we can
                // read even where our overlay covers it. It lasts as long as this connection.
                const auto error = xcbOwned(xcb_request_check(m_conn,
                    xcb_composite_redirect_subwindows_checked(m_conn, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
                // The checked request waits for the server's verdict, so a refusal is known before
                // the first capture.
                m_composite = error == nullptr;
            }
        }
        if (shm && shm->present) {
            auto v = reply(xcb_shm_query_version_reply(m_conn, xcb_shm_query_version(m_conn), nullptr));
            m_shm = v != nullptr;
        }
    }

    m_thread.setObjectName(QStringLiteral("screen-capture"));
    // The context has no parent, because an object with a parent can't be moved to another thread.
    // Calls queued on it run in that thread's event loop, and it is deleted when the thread
    // finishes.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

// The blocking call lines up behind everything already queued and returns once the segment is
// released. It would deadlock if the worker were destroyed on its own capture thread.
X11Capture::Worker::~Worker()
{
    // Let queued captures finish (their futures are waited on elsewhere), then stop.
    QMetaObject::invokeMethod(
        m_context, [this] { dropShm(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Only after wait() has returned, since the thread uses the connection until then.
    // Disconnecting also ends the redirection of the windows.
    if (m_conn)
        xcb_disconnect(m_conn);
}

void X11Capture::Worker::requireConnection() const
{
    if (!connected())
        throw ScreenCaptureError("no connection to the X display");
}

xcb_atom_t X11Capture::Worker::atom(const char* name)
{
    auto r = reply(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void X11Capture::Worker::drainErrors()
{
    // Windows may vanish between listing and drawing them; their errors arrive here as
    // events on our private connection and mean nothing more than "skip that window".
    while (xcbOwned(xcb_poll_for_event(m_conn))) { }
}

// Returns the root children that are ours or hold one of ours. Two ways lead there: the id range
// catches windows our client created directly under the root, and the walk upwards catches windows
// that a window manager has put inside a frame of its own, whose id lies in another client's
// range.
QSet<xcb_window_t> X11Capture::Worker::ownTops(const QList<xcb_window_t>& rootChildren)
{
    QList<quint32> windows;
    quint32 base = 0;
    quint32 mask = 0;
    {
        // Copied out so that the lock isn't held during the round trips below, which would block
        // callers of the setters.
        QMutexLocker lock(&m_ownMutex);
        windows = m_ownWindows;
        base = m_ownBase;
        mask = m_ownMask;
    }
    const QSet<xcb_window_t> children(rootChildren.begin(), rootChildren.end());
    QSet<xcb_window_t> tops;
    if (mask != 0) {
        for (xcb_window_t w : rootChildren) {
            // With base 0x04600000 and mask 0x001fffff, window 0x04600007 loses its low bits,
            // equals the base and counts as ours, while 0x04800007 does not.
            if ((w & ~mask) == base)
                tops.insert(w);
        }
    }

    // Walk each of our windows up to the root's child holding it, one level for all of
    // them per round trip. A remembered answer stands while that child still exists and
    // the window is not itself a root child (it was reparented since, or not yet).
    QHash<xcb_window_t, xcb_window_t> topOf;
    QHash<xcb_window_t, xcb_window_t> walking; // our window -> current ancestor
    for (quint32 w : windows) {
        if (children.contains(w)) {
            topOf.insert(w, w);
        } else if (auto known = m_topOf.find(w);
                   known != m_topOf.end() && known.value() != w && children.contains(known.value())) {
            topOf.insert(w, known.value());
        } else {
            walking.insert(w, w);
        }
    }
    // Take our window W inside frame F. The first round asks for W's parent, gets F, which is not
    // the root, and moves W's entry up to F. The second asks for F's parent, gets the root and
    // records F as the top for W. The limit bounds the round trips one capture can spend here; a
    // window not settled by then is left out of the result.
    for (int depth = 0; depth < 8 && !walking.isEmpty(); ++depth) {
        QList<std::pair<xcb_window_t, xcb_query_tree_cookie_t>> cookies;
        // All questions go out before the first answer is awaited; asking and waiting in turn
        // would cost a round trip per window.
        for (auto it = walking.cbegin(); it != walking.cend(); ++it)
            cookies.append({it.key(), xcb_query_tree(m_conn, it.value())});
        QHash<xcb_window_t, xcb_window_t> next;
        for (const auto& [w, cookie] : cookies) {
            XcbError error;
            auto r = reply(xcb_query_tree_reply(m_conn, cookie, error.slot()));
            if (!r || r->parent == XCB_NONE)
                continue; // gone: nothing of it can be on screen
            if (r->parent == m_root)
                topOf.insert(w, walking.value(w));
            else
                next.insert(w, r->parent);
        }
        walking = next;
    }
    // Replaced as a whole, so windows that are gone or no longer in our list don't linger in the
    // map.
    m_topOf = topOf;
    for (xcb_window_t top : std::as_const(topOf))
        tops.insert(top);
    return tops;
}

// Returns the windows that can contribute pixels to rect, and fills own from the complete list of
// children, before any are filtered out. Callers rely on the stacking order of the result.
QList<TopWindow> X11Capture::Worker::viewableTopWindows(const QRect& rect, QSet<xcb_window_t>* own)
{
    auto tree = reply(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
    if (!tree)
        throw ScreenCaptureError("the root window cannot be listed");
    const xcb_window_t* ids = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QList<xcb_window_t> children(ids, ids + count);

    // Ask for every child's state and geometry at once, then collect the answers.
    QList<xcb_get_window_attributes_cookie_t> attrCookies;
    QList<xcb_get_geometry_cookie_t> geoCookies;
    QList<xcb_shape_query_extents_cookie_t> shapeCookies;
    attrCookies.reserve(count);
    geoCookies.reserve(count);
    shapeCookies.reserve(count);
    for (xcb_window_t w : children) {
        attrCookies.append(xcb_get_window_attributes(m_conn, w));
        geoCookies.append(xcb_get_geometry(m_conn, w));
        if (m_shape)
            shapeCookies.append(xcb_shape_query_extents(m_conn, w));
    }
    *own = ownTops(children);

    QList<TopWindow> out; // bottom to top, as the server stacks them
    for (int i = 0; i < count; ++i) {
        // A window that vanished since the listing answers with an error: it is skipped.
        XcbError error;
        auto attrs = reply(xcb_get_window_attributes_reply(m_conn, attrCookies[i], error.slot()));
        auto geo = reply(xcb_get_geometry_reply(m_conn, geoCookies[i], error.slot()));
        auto shape = m_shape ? reply(xcb_shape_query_extents_reply(m_conn, shapeCookies[i], error.slot()))
                             : Reply<xcb_shape_query_extents_reply_t>(nullptr, &std::free);
        if (!attrs || !geo)
            continue;
        // Unmapped windows, and those with an unmapped ancestor, aren't on screen, and input-only
        // windows have no pixels at all.
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        TopWindow t;
        t.id = children[i];
        const int bw = geo->border_width;
        // The server reports the corner of the border but the size of the contents. With x 10,
        // width 100 and a border of 2, outer starts at 10 and is 104 wide, while inner starts at
        // 12 and is 100 wide.
        t.outer = QRect(geo->x, geo->y, geo->width + 2 * bw, geo->height + 2 * bw);
        t.inner = QRect(geo->x + bw, geo->y + bw, geo->width, geo->height);
        t.visual = attrs->visual;
        // A visual without a known format looks up as 0, which isn't in the set, so the depth
        // alone decides for it.
        t.translucent = geo->depth == 32 || m_alphaFormats.contains(m_formats.value(t.visual, 0));
        t.shaped = shape && shape->bounding_shaped;
        // Tested with the border included, because composed() has to keep the root's pixels out
        // from under the border too.
        if (t.outer.intersects(rect))
            out.append(t);
    }
    return out;
}

// Builds the picture in the server from bottom to top: black, bare desktop, other clients'
// windows, then scaling, and only then reads it. Canvas coordinates start at rect's top-left
// corner, so root positions are shifted by it throughout. Throws ScreenCaptureError on an empty
// rectangle or size, or when the result can't be read.
QImage X11Capture::Worker::composed(const QRect& rect, const QSize& outputSize)
{
    requireConnection();
    if (!m_composite) {
        if (!m_loggedRoot) {
            m_loggedRoot = true;
            qCWarning(lcCapture) << "the X server has no Composite extension; reading the root window, where "
                                    "this program's own windows may show";
        }
        return rootImage(rect, outputSize);
    }
    if (rect.isEmpty() || outputSize.isEmpty())
        throw ScreenCaptureError("empty capture rectangle");

    QSet<xcb_window_t> own;
    const QList<TopWindow> windows = viewableTopWindows(rect, &own);

    const uint8_t depth = m_screen->root_depth;
    const xcb_pixmap_t pixmap = xcb_generate_id(m_conn);
    xcb_create_pixmap(
        m_conn, depth, pixmap, m_root, static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()));
    const xcb_render_picture_t canvas = xcb_generate_id(m_conn);
    xcb_render_create_picture(m_conn, canvas, pixmap, m_rootFormat, 0, nullptr);

    const xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height())};
    // A new pixmap has undefined contents, so places that nothing is painted on later need a
    // defined colour.
    xcb_render_fill_rectangles(m_conn, XCB_RENDER_PICT_OP_SRC, canvas, xcb_render_color_t{0, 0, 0, 0xffff}, 1, &whole);

    // The root's pixels, only where they are the desktop itself: under a window they are
    // what the server or the compositing manager made of the screen, our windows and a
    // translucent window's own colours included. Under our windows and translucent ones
    // the picture stays black unless another window lies there. A shaped window's
    // cut-outs do show the desktop; the window itself is drawn over it, through its shape.
    // Worked out here from rectangles: one request, where the server's region arithmetic
    // over hundreds of windows cost milliseconds.
    QRegion bare(0, 0, rect.width(), rect.height());
    // For a rect at (100,100), a window whose outer corner is at (150,120) is cut out of the
    // canvas from (50,20). Our own windows are cut out by their full rectangle even when shaped.
    for (const TopWindow& t : windows) {
        if (!t.shaped || own.contains(t.id))
            bare -= t.outer.translated(-rect.topLeft());
    }
    if (!bare.isEmpty()) {
        QList<xcb_rectangle_t> rects;
        rects.reserve(bare.rectCount());
        for (const QRect& r : bare) {
            rects.append({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                static_cast<uint16_t>(r.height())});
        }
        const xcb_render_picture_t rootPicture = xcb_generate_id(m_conn);
        xcb_render_create_picture(m_conn, rootPicture, m_root, m_rootFormat, 0, nullptr);
        xcb_render_set_picture_clip_rectangles(
            m_conn, canvas, 0, 0, static_cast<uint32_t>(rects.size()), rects.constData());
        // The source offset is rect's corner, so root pixel (rect.x, rect.y) lands on canvas pixel
        // (0,0); the clip set before limits the copy to the bare parts.
        xcb_render_composite(m_conn, XCB_RENDER_PICT_OP_SRC, rootPicture, XCB_NONE, canvas,
            static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()), 0, 0, 0, 0, whole.width, whole.height);
        xcb_render_free_picture(m_conn, rootPicture);
    }

    // The other clients' windows, bottom to top. Going down from the top first, each
    // window keeps only what no opaque window above it hides, so every pixel of the band
    // is painted about once however many windows are stacked there.
    QList<QRegion> visible(windows.size());
    QRegion covered;
    // Skipping our own windows before they can add to covered is what makes the windows below them
    // appear in the picture. Translucent and shaped windows are painted but hide nothing. If an
    // opaque window covers the left half of rect, a full-size one below it keeps just the right
    // half.
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        const TopWindow& t = windows[i];
        if (own.contains(t.id) || !m_formats.contains(t.visual))
            continue;
        visible[i] = QRegion((t.inner & rect).translated(-rect.topLeft())) - covered;
        if (!t.translucent && !t.shaped)
            covered += t.inner.translated(-rect.topLeft());
    }
    const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    QList<xcb_rectangle_t> clip;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const TopWindow& t = windows[i];
        // Empty for our own windows, for those without a picture format and for those fully
        // hidden; none of them costs a request.
        if (visible[i].isEmpty())
            continue;
        const xcb_render_picture_t picture = xcb_generate_id(m_conn);
        // By default a picture of a window leaves out the areas of its child windows. Many
        // programs draw their contents in children, so these must be included.
        xcb_render_create_picture(
            m_conn, picture, t.id, m_formats.value(t.visual), XCB_RENDER_CP_SUBWINDOW_MODE, &includeInferiors);
        clip.clear();
        for (const QRect& r : visible[i]) {
            clip.append({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                static_cast<uint16_t>(r.height())});
        }
        xcb_render_set_picture_clip_rectangles(
            m_conn, canvas, 0, 0, static_cast<uint32_t>(clip.size()), clip.constData());
        xcb_xfixes_region_t shape = XCB_NONE;
        if (t.shaped) {
            // Contents outside a window's shape are undefined: clip to the shape too.
            shape = xcb_generate_id(m_conn);
            // The region arrives relative to the window's contents, so it is moved to canvas
            // coordinates before being cut with the visible part. Setting it replaces the
            // rectangle clip from above, which is why the visible part has to be in it.
            xcb_xfixes_create_region_from_window(m_conn, shape, t.id, XCB_SHAPE_SK_BOUNDING);
            xcb_xfixes_translate_region(m_conn, shape, static_cast<int16_t>(t.inner.x() - rect.x()),
                static_cast<int16_t>(t.inner.y() - rect.y()));
            const xcb_xfixes_region_t visibleRegion = xcb_generate_id(m_conn);
            xcb_xfixes_create_region(m_conn, visibleRegion, static_cast<uint32_t>(clip.size()), clip.constData());
            xcb_xfixes_intersect_region(m_conn, shape, visibleRegion, shape);
            xcb_xfixes_destroy_region(m_conn, visibleRegion);
            xcb_xfixes_set_picture_clip_region(m_conn, canvas, shape, 0, 0);
        }
        // One request covers the bounding box of the visible part, and the clip cuts out the rest.
        // The source position is the same point counted from the window: with rect.x 100, inner.x
        // 130 and part.x 50 it is 50 + 100 - 130 = 20.
        const QRect part = visible[i].boundingRect();
        xcb_render_composite(m_conn, XCB_RENDER_PICT_OP_OVER, picture, XCB_NONE, canvas,
            static_cast<int16_t>(part.x() + rect.x() - t.inner.x()),
            static_cast<int16_t>(part.y() + rect.y() - t.inner.y()), 0, 0, static_cast<int16_t>(part.x()),
            static_cast<int16_t>(part.y()), static_cast<uint16_t>(part.width()), static_cast<uint16_t>(part.height()));
        if (shape != XCB_NONE)
            xcb_xfixes_destroy_region(m_conn, shape);
        xcb_render_free_picture(m_conn, picture);
    }
    // The clip of the last window painted is still set; it is removed before the canvas becomes
    // the source of the scaled copy.
    xcb_xfixes_set_picture_clip_region(m_conn, canvas, XCB_NONE, 0, 0);

    // Enlarging happens in the server too, so only the final picture crosses over.
    xcb_pixmap_t result = pixmap;
    xcb_render_picture_t resultPicture = XCB_NONE;
    if (outputSize != rect.size()) {
        result = xcb_generate_id(m_conn);
        xcb_create_pixmap(m_conn, depth, result, m_root, static_cast<uint16_t>(outputSize.width()),
            static_cast<uint16_t>(outputSize.height()));
        resultPicture = xcb_generate_id(m_conn);
        xcb_render_create_picture(m_conn, resultPicture, result, m_rootFormat, 0, nullptr);
        // Render's transform maps a destination pixel back to its source, so the factor is source
        // over destination. Enlarging 400 pixels to 800 gives 0.5, and result column 600 samples
        // near canvas column 300.
        const double sx = double(rect.width()) / outputSize.width();
        const double sy = double(rect.height()) / outputSize.height();
        const xcb_render_transform_t transform{toFixed(sx), 0, 0, 0, toFixed(sy), 0, 0, 0, toFixed(1.0)};
        xcb_render_set_picture_transform(m_conn, canvas, transform);
        static const char filter[] = "bilinear";
        xcb_render_set_picture_filter(m_conn, canvas, sizeof(filter) - 1, filter, 0, nullptr);
        xcb_render_composite(m_conn, XCB_RENDER_PICT_OP_SRC, canvas, XCB_NONE, resultPicture, 0, 0, 0, 0, 0, 0,
            static_cast<uint16_t>(outputSize.width()), static_cast<uint16_t>(outputSize.height()));
    }

    QImage image;
    // The exception is held back so that the pictures and pixmaps are freed first; the null image
    // then leads to the throw at the end.
    try {
        image = read(result, QRect(QPoint(0, 0), outputSize));
    } catch (const ScreenCaptureError&) {
        image = QImage();
    }
    // Without scaling, result is the canvas pixmap itself, which is freed below and must not be
    // freed twice.
    if (resultPicture != XCB_NONE) {
        xcb_render_free_picture(m_conn, resultPicture);
        xcb_free_pixmap(m_conn, result);
    }
    xcb_render_free_picture(m_conn, canvas);
    xcb_free_pixmap(m_conn, pixmap);
    xcb_flush(m_conn);
    // The server handles requests in order, so once the pixels have arrived, errors from the
    // drawing before them have arrived as well.
    drainErrors();
    if (image.isNull())
        throw ScreenCaptureError("the composed picture could not be read");
    return image;
}

// Reads what the screen shows, our own windows included. The rectangle must lie fully on the
// screen, because the server refuses an image request that reaches beyond the root. Scaling is
// done here by Qt.
QImage X11Capture::Worker::rootImage(const QRect& rect, const QSize& outputSize)
{
    requireConnection();
    const QRect screenRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
    if (rect.isEmpty() || outputSize.isEmpty() || !screenRect.contains(rect))
        throw ScreenCaptureError("capture rectangle outside the screen");
    QImage image = read(m_root, rect);
    drainErrors();
    if (image.isNull())
        throw ScreenCaptureError("the root window could not be read");
    if (image.size() != outputSize)
        image = image.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Makes sure the segment holds at least this many bytes. False sends read() to the socket instead.
// Any failure clears m_shm, so later captures don't try again.
bool X11Capture::Worker::ensureShm(size_t bytes)
{
    if (!m_shm)
        return false;
    // The segment grows but doesn't shrink: one made for 800x600 (1,920,000 bytes) also serves
    // 400x300 (480,000 bytes).
    if (m_shmAddr && m_shmSize >= bytes)
        return true;
    dropShm();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        m_shm = false;
        return false;
    }
    void* addr = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null. The segment has no user then, so marking it for
    // removal frees it at once.
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        m_shm = false;
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(m_conn);
    // Waits for the server's answer, so the server has attached or refused before the segment is
    // marked for removal.
    const auto error = xcbOwned(xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, seg, id, 0)));
    // Marked for removal now: the segment disappears with the last user, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine or in another namespace cannot see our memory.
        shmdt(addr);
        m_shm = false;
        return false;
    }
    m_shmSeg = seg;
    m_shmId = id;
    m_shmAddr = addr;
    m_shmSize = bytes;
    return true;
}

// Safe to repeat: a null address means there is no segment. The server is told to let go only
// while the connection works; our own mapping is released in either case.
void X11Capture::Worker::dropShm()
{
    if (!m_shmAddr)
        return;
    if (connected())
        xcb_shm_detach(m_conn, m_shmSeg);
    shmdt(m_shmAddr);
    m_shmAddr = nullptr;
    m_shmSize = 0;
    m_shmId = -1;
}

// Fetches the pixels of source from a window or pixmap. Throws when the server's pixel layout
// doesn't fit, and returns a null image when the pixels don't arrive, so callers have to check for
// both.
QImage X11Capture::Worker::read(xcb_drawable_t drawable, const QRect& source)
{
    // 24- and 32-bit visuals travel as 32 bits per pixel, blue first on little-endian
    // servers: exactly QImage's RGB32 once the unused byte is made opaque.
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || m_screen->root_depth < 24)
        throw ScreenCaptureError("unsupported pixel layout of the X server");
    const int w = source.width();
    const int h = source.height();
    // Widened before multiplying, so that the product isn't computed in int.
    const size_t bytes = size_t(w) * size_t(h) * 4;
    const auto x = static_cast<int16_t>(source.x());
    const auto y = static_cast<int16_t>(source.y());
    const auto uw = static_cast<uint16_t>(w);
    const auto uh = static_cast<uint16_t>(h);

    const uchar* data = nullptr;
    // Declared out here because data may point into this reply, which has to live until the rows
    // are copied.
    Reply<xcb_get_image_reply_t> plain(nullptr, &std::free);
    if (ensureShm(bytes)) {
        XcbError error;
        auto r = reply(xcb_shm_get_image_reply(m_conn,
            xcb_shm_get_image(m_conn, drawable, x, y, uw, uh, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSeg, 0),
            error.slot()));
        // The reply arrives after the server has filled the segment, so the memory may be read
        // only from here on. The next read overwrites it from offset 0, hence the copy into an
        // image of its own.
        if (r)
            data = static_cast<const uchar*>(m_shmAddr);
    }
    if (!data) {
        XcbError error;
        plain = reply(xcb_get_image_reply(
            m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, uw, uh, ~0u), error.slot()));
        // A shorter reply would make the row loop read past its end.
        if (!plain || size_t(xcb_get_image_data_length(plain.get())) < bytes)
            return {};
        data = xcb_get_image_data(plain.get());
    }

    QImage image(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row) {
        const auto* in = reinterpret_cast<const quint32*>(data + size_t(row) * size_t(w) * 4);
        auto* out = reinterpret_cast<quint32*>(image.scanLine(row));
        // Pixel 0x00336699 becomes 0xff336699; the top byte of a 24-bit visual carries no defined
        // value.
        for (int col = 0; col < w; ++col)
            out[col] = in[col] | 0xff000000u;
    }
    return image;
}

// One entry per process id, in the order the windows were listed, with this program first. Windows
// that don't state a process id are left out.
QList<ShareableApplication> X11Capture::Worker::applications()
{
    requireConnection();
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");

    // The window manager's list of managed windows; without a window manager, the
    // root's mapped children.
    QList<xcb_window_t> windows;
    if (clientList != XCB_ATOM_NONE) {
        auto r = reply(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, m_root, clientList, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (r && r->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
            // The length is given in bytes and each id takes four, so 40 bytes are ten windows.
            windows = QList<xcb_window_t>(ids, ids + xcb_get_property_value_length(r.get()) / 4);
        }
    }
    if (windows.isEmpty()) {
        auto tree = reply(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
        if (!tree)
            throw ScreenCaptureError("the root window cannot be listed");
        const xcb_window_t* ids = xcb_query_tree_children(tree.get());
        windows = QList<xcb_window_t>(ids, ids + xcb_query_tree_children_length(tree.get()));
    }

    // Both properties of all windows are requested first and collected in the same order below,
    // which saves two round trips per window.
    QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    for (xcb_window_t w : windows) {
        cookies.append({xcb_get_property(m_conn, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            xcb_get_property(m_conn, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64)});
    }
    QList<ShareableApplication> apps;
    QSet<qint64> seen;
    // This program is always among them, whether or not a window of it is managed.
    apps.append(ShareableApplication{QCoreApplication::applicationPid(), QCoreApplication::applicationName()});
    // Entered up front so that our own windows don't add this program a second time.
    seen.insert(QCoreApplication::applicationPid());
    for (const auto& [pidCookie, classCookie] : cookies) {
        auto pid = reply(xcb_get_property_reply(m_conn, pidCookie, nullptr));
        auto cls = reply(xcb_get_property_reply(m_conn, classCookie, nullptr));
        // A missing property comes back with format 0, and a window that vanished gives no reply;
        // both are skipped.
        if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4)
            continue;
        const qint64 id = *static_cast<const quint32*>(xcb_get_property_value(pid.get()));
        if (seen.contains(id))
            continue;
        seen.insert(id);
        QString name;
        if (cls && cls->format == 8) {
            // WM_CLASS is "instance\0class\0": the class names the program.
            const QByteArray raw(
                static_cast<const char*>(xcb_get_property_value(cls.get())), xcb_get_property_value_length(cls.get()));
            const QList<QByteArray> parts = raw.split('\0');
            // "term\0Term\0" splits into "term", "Term" and an empty part, and the second is
            // taken. Without any separator the whole text serves as the name. A program with no
            // class is still listed, with an empty name.
            name = QString::fromLocal8Bit(parts.size() > 1 ? parts[1] : parts.value(0));
        }
        apps.append(ShareableApplication{id, name});
    }
    drainErrors();
    return apps;
}

// Probes by reading one root pixel: a server that refuses answers with an error and no reply. The
// pixel's value doesn't matter.
bool X11Capture::Worker::canSeeScreen()
{
    if (!connected())
        return false;
    XcbError error;
    auto r = reply(xcb_get_image_reply(
        m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, 1, 1, ~0u), error.slot()));
    return r != nullptr;
}

// ---------------------------------------------------------------------------------------

X11Capture::X11Capture(const QByteArray& displayName)
    : m_worker(std::make_unique<Worker>(displayName))
{
}

// Defined here, where Worker is a complete type, as the unique_ptr needs for deleting it.
X11Capture::~X11Capture() = default;

bool X11Capture::isConnected() const { return m_worker->connected(); }
bool X11Capture::composes() const { return m_worker->composes(); }

// The lambda copies rect and size, since it runs later on the capture thread. Errors, a missing
// connection among them, surface when the future's result is fetched.
QFuture<QImage> X11Capture::grab(const QRect& rect, const QSize& outputSize)
{
    return m_worker->post<QImage>([rect, outputSize](Worker& w) { return w.composed(rect, outputSize); });
}

QFuture<QImage> X11Capture::grabRoot(const QRect& rect, const QSize& outputSize)
{
    return m_worker->post<QImage>([rect, outputSize](Worker& w) { return w.rootImage(rect, outputSize); });
}

QFuture<QList<ShareableApplication>> X11Capture::applications()
{
    return m_worker->post<QList<ShareableApplication>>([](Worker& w) { return w.applications(); });
}

// Unlike the captures, this isn't queued: it waits for the server on the caller's thread. xcb
// allows several threads to use one connection.
bool X11Capture::canSeeScreen() { return m_worker->canSeeScreen(); }

void X11Capture::setOwnWindows(const QList<quint32>& windows) { m_worker->setOwnWindows(windows); }
void X11Capture::setOwnClient(quint32 resourceBase, quint32 resourceMask)
{
    m_worker->setOwnClient(resourceBase, resourceMask);
}
