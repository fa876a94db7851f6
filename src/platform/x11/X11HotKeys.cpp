/*
 * Turns key bindings into passive grabs on the X root window and reports a press by binding id.
 * The keyboard map is loaded first, since planning needs its symbols and modifier bits; each
 * binding is then planned into key codes and taken in all lock variants. Key events reach the
 * native event filter, which matches them against the held grabs and drops auto-repeats before
 * delivering. A keyboard map change runs the same plan again and grabs anew only if the result
 * differs. Ungrabbing relies on the lock variants stored with the last grab, so it has to come
 * before new ones are stored.
 */
#include "X11HotKeys.h"

#include "XcbOwned.h"

#include "Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb_keysyms.h>

#include <cstring>

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kScrollLock = 0xff14;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;

// The modifier bits a binding may use; everything else in an event's state (buttons, the
// XKB group, the lock modifiers) does not decide which binding a press belongs to.
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2
    | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// The X keysym of a Qt key; 0 when there is none we know.
xcb_keysym_t keysymFor(Qt::Key key)
{
    const int k = static_cast<int>(key);
    // Letters have to be caught before the Latin-1 range below, which contains them too: Key_A is
    // 0x41 and must become 'a' (0x61), the unshifted symbol that plan() finds in column 0.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return static_cast<xcb_keysym_t>(k - Qt::Key_A + 'a');
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff))
        return static_cast<xcb_keysym_t>(k); // Latin-1 keysyms are the code points
    // The function keysyms are consecutive, so F12 gives 0xffbe + 11 = 0xffc9.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35)
        return static_cast<xcb_keysym_t>(0xffbe + (k - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Menu:
        return 0xff67;
    case Qt::Key_ScrollLock:
        return kScrollLock;
    case Qt::Key_VolumeDown:
        return 0x1008ff11;
    case Qt::Key_VolumeMute:
        return 0x1008ff12;
    case Qt::Key_VolumeUp:
        return 0x1008ff13;
    case Qt::Key_MediaPlay:
        return 0x1008ff14;
    case Qt::Key_MediaStop:
        return 0x1008ff15;
    case Qt::Key_MediaPrevious:
        return 0x1008ff16;
    case Qt::Key_MediaNext:
        return 0x1008ff17;
    default:
        return 0;
    }
}

} // namespace

X11HotKeys::X11HotKeys()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Leaving here keeps m_conn null and the filter uninstalled; setBindings() then answers
    // Unsupported for each binding.
    if (!x11 || !x11->connection())
        return;
    m_conn = x11->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    const char name[] = "XKEYBOARD";
    const auto xkb = xcbOwned(xcb_query_extension_reply(
        m_conn, xcb_query_extension(m_conn, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    // The base stays 0 without the extension, and the event filter takes 0 as "no XKB events to
    // look for".
    if (xkb && xkb->present)
        m_xkbEventBase = xkb->first_event;
    loadKeyboard();
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

X11HotKeys::~X11HotKeys()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_conn) {
        ungrabAll();
        // The ungrab requests only sit in the output buffer until flushed. The connection is Qt's,
        // so it is not closed here.
        xcb_flush(m_conn);
    }
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

// Rebuilds the symbol table and modifier bits from the server's current map. It leaves m_grabLocks
// alone, so grabs taken under the old map can still be released with the variants they were taken
// with.
void X11HotKeys::loadKeyboard()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_conn);
    // Cleared before the early return, so a failed reply leaves no bits of the previous map
    // behind.
    m_numLock = m_scrollLock = m_alt = m_super = 0;
    const auto map = xcbOwned(xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr));
    if (!map || !m_symbols)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // Modifiers 0–2 are Shift, Lock and Control; the named keys live on Mod1–Mod5.
    for (int mod = 3; mod < 8; ++mod) {
        // Bit and table row share the modifier's index: Mod2 is index 4, so its bit is 0x10 and,
        // with 4 codes per modifier, its codes start at entry 16.
        const auto bit = static_cast<uint16_t>(1u << mod);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[mod * perModifier + i];
            // Rows are padded with 0 where a modifier has fewer keys than the widest one.
            if (code == 0)
                continue;
            // The key's symbol may sit in a shifted or second-group column, so the first four are
            // searched.
            for (int col = 0; col < 4; ++col) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, col);
                if (sym == kNumLock)
                    m_numLock |= bit;
                else if (sym == kScrollLock)
                    m_scrollLock |= bit;
                else if (sym == kAltL || sym == kAltR)
                    m_alt = m_alt ? m_alt : bit;
                else if (sym == kSuperL || sym == kSuperR)
                    m_super = m_super ? m_super : bit;
            }
        }
    }
}

// Builds all combinations of the lock bits by counting through their subsets. With Caps Lock 0x02
// and Num Lock 0x10 the masks are 0, 0x02, 0x10 and 0x12; the 0 covers the state with no lock on.
QList<uint16_t> X11HotKeys::lockVariants() const
{
    QList<uint16_t> locks{XCB_MOD_MASK_LOCK};
    if (m_numLock)
        locks.append(m_numLock);
    // A Scroll Lock sharing Num Lock's modifier would only produce the same masks twice.
    if (m_scrollLock && m_scrollLock != m_numLock)
        locks.append(m_scrollLock);
    QList<uint16_t> out;
    for (int subset = 0; subset < (1 << locks.size()); ++subset) {
        uint16_t mask = 0;
        for (int i = 0; i < locks.size(); ++i) {
            if (subset & (1 << i))
                mask |= locks.at(i);
        }
        out.append(mask);
    }
    return out;
}

std::optional<uint16_t> X11HotKeys::modifierBits(Qt::KeyboardModifiers mods) const
{
    uint16_t bits = 0;
    if (mods & Qt::ShiftModifier)
        bits |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        bits |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier) {
        // An empty result is not the same as 0, which means "no modifiers". Dropping the missing
        // bit instead would grab the bare key.
        if (!m_alt)
            return std::nullopt;
        bits |= m_alt;
    }
    if (mods & Qt::MetaModifier) {
        if (!m_super)
            return std::nullopt;
        bits |= m_super;
    }
    return bits;
}

QList<HotKeyService::Failure> X11HotKeys::setBindings(const QList<Binding>& bindings)
{
    m_bindings = bindings;
    if (!m_conn) {
        QList<Failure> out;
        for (const Binding& b : bindings)
            out.append({b.id, Refusal::Unsupported});
        setFailures(out);
        return out;
    }
    // Must precede grabAll(), which overwrites the lock variants that the old grabs are released
    // with.
    ungrabAll();
    const QList<Failure> out = grabAll();
    setFailures(out);
    return out;
}

// Expects the previous grabs to be released already. Bindings are taken one by one, so a refused
// one does not keep the others from working.
QList<HotKeyService::Failure> X11HotKeys::grabAll()
{
    QList<Failure> out;
    m_grabLocks = lockVariants();
    m_planned.clear();
    for (const Binding& b : std::as_const(m_bindings)) {
        const Plan p = plan(b);
        m_planned += p.grabs;
        if (p.refusal) {
            out.append({b.id, *p.refusal});
            continue;
        }
        if (const std::optional<Refusal> why = take(p.grabs))
            out.append({b.id, *why});
    }
    // When the last binding is refused, its ungrab requests are still buffered here.
    xcb_flush(m_conn);
    return out;
}

X11HotKeys::Plan X11HotKeys::plan(const Binding& binding) const
{
    const xcb_keysym_t sym = keysymFor(binding.key.key());
    const std::optional<uint16_t> mods = modifierBits(binding.key.keyboardModifiers());
    if (sym == 0 || !mods || !m_symbols)
        return {{}, Refusal::NotOnKeyboard};
    // Every key code that gives the symbol in the first group, unshifted or shifted
    // (a symbol that needs Shift is grabbed with it).
    Plan p;
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    // The counter is an int because the highest key code may be 255, where an 8-bit counter would
    // wrap and never end the loop.
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        const auto kc = static_cast<xcb_keycode_t>(code);
        if (xcb_key_symbols_get_keysym(m_symbols, kc, 0) == sym)
            p.grabs.append({kc, *mods, binding.id});
        else if (xcb_key_symbols_get_keysym(m_symbols, kc, 1) == sym)
            p.grabs.append({kc, static_cast<uint16_t>(*mods | XCB_MOD_MASK_SHIFT), binding.id});
    }
    if (p.grabs.isEmpty())
        p.refusal = Refusal::NotOnKeyboard;
    return p;
}

std::optional<HotKeyService::Refusal> X11HotKeys::take(const QList<Grab>& wanted)
{
    // Not owner_events: the presses come to the root even while one of our own windows
    // has the focus, so Qt never mistakes them for typing.
    QList<xcb_void_cookie_t> cookies;
    for (const Grab& g : wanted) {
        for (uint16_t lock : std::as_const(m_grabLocks)) {
            cookies.append(xcb_grab_key_checked(m_conn, 0, m_root, static_cast<uint16_t>(g.mods | lock), g.code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool held = false;
    bool refused = false;
    // Runs through all cookies even after an error, since each checked request needs its result
    // collected. A combination held by another client outranks other errors in the answer.
    for (const xcb_void_cookie_t& cookie : cookies) {
        const auto error = xcbOwned(xcb_request_check(m_conn, cookie));
        if (!error)
            continue;
        if (error->error_code == XCB_ACCESS)
            held = true;
        else
            refused = true;
    }
    if (held || refused) {
        // Ungrabbing touches only our own grabs, so the variants the other client holds
        // stay with it.
        for (const Grab& g : wanted) {
            for (uint16_t lock : std::as_const(m_grabLocks))
                xcb_ungrab_key(m_conn, g.code, m_root, static_cast<uint16_t>(g.mods | lock));
        }
        return held ? Refusal::HeldByOther : Refusal::NotOnKeyboard;
    }
    // Recorded only after full success, so match() and ungrabAll() never see a partly taken
    // binding.
    m_grabs.append(wanted);
    return std::nullopt;
}

void X11HotKeys::ungrabAll()
{
    for (const Grab& g : std::as_const(m_grabs)) {
        for (uint16_t lock : std::as_const(m_grabLocks))
            xcb_ungrab_key(m_conn, g.code, m_root, static_cast<uint16_t>(g.mods | lock));
    }
    m_grabs.clear();
}

void X11HotKeys::keyboardMapChanged()
{
    // One pending look is enough, as it reads the map at the time it runs.
    if (m_regrabQueued)
        return;
    // A map change arrives as several events in a row: look once they are through.
    m_regrabQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the reload, so an event arriving later queues another look.
        m_regrabQueued = false;
        loadKeyboard();
        // XKB also reports a change of the device that types (xdotool's virtual keyboard
        // after a real one): nothing moved then, and the grabs stay as they are.
        QList<Grab> wanted;
        for (const Binding& b : std::as_const(m_bindings))
            wanted += plan(b).grabs;
        // The comparison covers key codes, modifiers, ids and their order. The lock variants are
        // checked separately because Num Lock may move to another modifier while the planned grabs
        // stay equal.
        if (wanted == m_planned && lockVariants() == m_grabLocks)
            return;
        ungrabAll();
        const QList<Failure> out = grabAll();
        // Logged only when the set of failures changed, but stored either way.
        if (out != failures())
            qCInfo(lcShell) << "the keyboard map changed;" << out.size() << "global keys are not available now";
        setFailures(out);
    });
}

std::optional<quint32> X11HotKeys::match(xcb_keycode_t code, uint16_t state) const
{
    const uint16_t locks = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_numLock | m_scrollLock);
    // Lock bits are removed because grabs are stored without them: Ctrl with Num Lock on arrives
    // as 0x14 and, with Num Lock at 0x10, is compared as 0x04. If two bindings share a
    // combination, the first grab in the list wins.
    const auto mods = static_cast<uint16_t>(state & kModifierBits & ~locks);
    for (const Grab& g : m_grabs) {
        if (g.code == code && g.mods == mods)
            return g.id;
    }
    return std::nullopt;
}

bool X11HotKeys::isGrabbedCode(xcb_keycode_t code) const
{
    for (const Grab& g : m_grabs) {
        if (g.code == code)
            return true;
    }
    return false;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off to get the event
    // code.
    const uint8_t kind = ev->response_type & ~0x80;

    if (kind == XCB_MAPPING_NOTIFY) {
        const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
        if (m->request != XCB_MAPPING_POINTER)
            keyboardMapChanged();
        // Map events are passed on, since Qt has its own keyboard state to update from them.
        return false;
    }
    if (m_xkbEventBase && kind == m_xkbEventBase) {
        // The XKB event's own type sits in the second byte: 0 a new keyboard, 1 a map.
        const uint8_t xkbType = reinterpret_cast<const uint8_t*>(ev)[1];
        if (xkbType == 0 || xkbType == 1)
            keyboardMapChanged();
        return false;
    }
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;

    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
    if (key->event != m_root || !isGrabbedCode(key->detail))
        return false;
    KeyState& k = m_keys[key->detail];
    // Handled before the modifiers are matched: the user may let go of Ctrl before the key, and
    // the release must still be noted. The down flag stays set, as only the next press can tell
    // from its timestamp whether this was a real release.
    if (kind == XCB_KEY_RELEASE) {
        k.released = true;
        k.releasedAt = key->time;
        return true;
    }
    const std::optional<quint32> id = match(key->detail, key->state);
    // The code is grabbed, but with other modifiers than these, so the event is left to Qt.
    if (!id)
        return false;
    // Still down: a repeat without a release (detectable auto-repeat) or with a release
    // of the very same moment (the server's classic auto-repeat pair).
    const bool repeat = k.down && (!k.released || k.releasedAt == key->time);
    k.down = true;
    k.released = false;
    // A release at 5000 followed by a press at 5000 is a repeat and is swallowed silently; a press
    // at 5080 is delivered as new.
    if (!repeat)
        deliver(*id);
    return true;
}
