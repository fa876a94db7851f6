#pragma once

#include "HotKeyService.h"

#include <QAbstractNativeEventFilter>

#include <array>
#include <optional>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

// System-wide keys on X11: passive key grabs on the root window through Qt's own xcb
// connection, seen in a native event filter on the main thread.
//
// A grab matches the modifier state exactly, so every combination is grabbed once per
// state of the lock modifiers (Caps Lock, Num Lock and, where the keyboard map makes it
// a modifier, Scroll Lock): the key then works whatever the lock lights show. Num Lock's
// and Alt's modifier bits are read from the modifier map, not assumed. Grabs are checked
// requests: a BadAccess on any variant means another client holds the combination, and
// the variants already taken are given back. A keyboard map change (MappingNotify, or
// XKB's map and keyboard notifications, which Qt's connection receives instead) re-grabs
// everything on the new key codes. Auto-repeat of a held key is not a new press: the
// server either repeats the press alone (detectable auto-repeat) or sends a release and
// a press with the same timestamp, and both are recognised.
class X11HotKeys : public HotKeyService, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Needs the xcb platform plugin; without it every binding is refused as Unsupported.
    X11HotKeys();
    ~X11HotKeys() override;

    QList<Failure> setBindings(const QList<Binding>& bindings) override;

    // The X modifier bits of Num Lock and Scroll Lock in the current map (0 when the key
    // is no modifier). For tests and diagnostics.
    uint16_t numLockMask() const { return m_numLock; }
    uint16_t scrollLockMask() const { return m_scrollLock; }

private:
    // One grabbed key code with its modifiers (the lock variants are implied).
    struct Grab {
        xcb_keycode_t code = 0;
        uint16_t mods = 0;
        quint32 id = 0;
        bool operator==(const Grab&) const = default;
    };
    // The grabs a binding needs in the current keyboard map, or why it cannot have any.
    struct Plan {
        QList<Grab> grabs;
        std::optional<Refusal> refusal;
    };
    struct KeyState {
        bool down = false;
        bool released = false;
        xcb_timestamp_t releasedAt = 0;
    };

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

    void loadKeyboard();
    QList<uint16_t> lockVariants() const;
    // X modifier bits for Qt's modifiers; none when the map lacks one of them.
    std::optional<uint16_t> modifierBits(Qt::KeyboardModifiers mods) const;
    QList<Failure> grabAll();
    Plan plan(const Binding& binding) const;
    // Grabs every lock variant of `wanted`, all or nothing.
    std::optional<Refusal> take(const QList<Grab>& wanted);
    void ungrabAll();
    void keyboardMapChanged();
    // The binding a press with this key code and state belongs to, if any.
    std::optional<quint32> match(xcb_keycode_t code, uint16_t state) const;
    bool isGrabbedCode(xcb_keycode_t code) const;

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_key_symbols_t* m_symbols = nullptr;
    uint8_t m_xkbEventBase = 0; // first event code of XKEYBOARD, 0 without it
    uint16_t m_numLock = 0;
    uint16_t m_scrollLock = 0;
    uint16_t m_alt = 0;
    uint16_t m_super = 0;
    QList<Binding> m_bindings;
    QList<Grab> m_grabs;
    // Every grab the bindings asked for at the last grabAll(), refused ones included: a
    // key another client holds is not asked for again while nothing moved.
    QList<Grab> m_planned;
    QList<uint16_t> m_grabLocks; // the lock variants m_grabs were taken with
    std::array<KeyState, 256> m_keys{};
    bool m_regrabQueued = false;
    bool m_filtering = false;
};
