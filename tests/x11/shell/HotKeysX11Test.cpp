// The global keys on a real X server, pressed with xdotool as a user presses them: while
// another program has the focus, with the lock keys on, held down, taken by another
// client, and after the keyboard map changed.
#include "../../gui/engine/EngineFixture.h"

#include "HotKeys.h"
#include "IslandRoot.h"
#include "OtherWindow.h"
#include "Toolbar.h"
#include "X11HotKeys.h"
#include "X11WindowSystem.h"
#include "XcbOwned.h"

#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QSignalSpy>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr xcb_keysym_t kF1 = 0xffbe;
constexpr xcb_keysym_t kF3 = 0xffc0;
constexpr xcb_keysym_t kF13 = 0xffca;

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }
bool key(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

// Another X client: its own connection to the display.
class OtherClient {
public:
    OtherClient()
        : m_conn(xcb_connect(nullptr, nullptr))
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root)
        , m_symbols(xcb_key_symbols_alloc(m_conn))
    {
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_conn);
    }

    xcb_keycode_t keycode(xcb_keysym_t sym)
    {
        const auto codes = xcbOwned(xcb_key_symbols_get_keycode(m_symbols, sym));
        return codes ? codes.get()[0] : 0;
    }
    // A passive grab as a shortcut daemon makes; false when the server refused it.
    bool grab(xcb_keycode_t code, uint16_t mods)
    {
        const auto error = xcbOwned(xcb_request_check(
            m_conn, xcb_grab_key_checked(m_conn, 0, m_root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }
    // The modifier and lock state of the keyboard right now.
    uint16_t state()
    {
        const auto reply = xcbOwned(xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
        return reply ? reply->mask : 0;
    }
    // Gives `code` the single symbol `sym`, as xmodmap would.
    void remap(xcb_keycode_t code, xcb_keysym_t sym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        const auto map = xcbOwned(xcb_get_keyboard_mapping_reply(m_conn,
            xcb_get_keyboard_mapping(m_conn, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
            nullptr));
        std::vector<xcb_keysym_t> syms(map->keysyms_per_keycode, 0);
        syms[0] = sym;
        xcb_change_keyboard_mapping(m_conn, 1, code, map->keysyms_per_keycode, syms.data());
        xcb_flush(m_conn);
    }
    // A key code without any symbol.
    xcb_keycode_t spareKeycode()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        for (int code = setup->max_keycode; code > setup->min_keycode; --code) {
            bool empty = true;
            for (int col = 0; col < 4; ++col)
                empty = empty && xcb_key_symbols_get_keysym(m_symbols, static_cast<xcb_keycode_t>(code), col) == 0;
            if (empty)
                return static_cast<xcb_keycode_t>(code);
        }
        return 0;
    }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root;
    xcb_key_symbols_t* m_symbols;
};

// Counts the presses and releases of one key that reach the root window of our
// connection, before any other filter sees them.
class KeyCounter : public QAbstractNativeEventFilter {
public:
    explicit KeyCounter(xcb_keycode_t code)
        : m_code(code)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeyCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & ~0x80;
        if ((kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE)
            && reinterpret_cast<xcb_key_press_event_t*>(ev)->detail == m_code)
            ++(kind == XCB_KEY_PRESS ? presses : releases);
        return false;
    }
    int presses = 0;
    int releases = 0;

private:
    xcb_keycode_t m_code;
};

class HotKeysX11Test : public EngineFixture {
protected:
    void TearDown() override
    {
        engine->onStateChange = nullptr;
        toolbar.reset();
        hotKeys.reset();
        EngineFixture::TearDown();
    }

    // The keys as the program installs them at launch, and the toolbar showing the state.
    void install()
    {
        hotKeys = std::make_unique<HotKeys>(service, HotKeys::defaultEntries(*engine));
        toolbar = std::make_unique<Toolbar>(*engine, screens, windows, nullptr, *hotKeys);
        engine->onStateChange = [this] { toolbar->refresh(); };
        toolbar->start();
        hotKeys->registerAll();
    }

    bool live(bool on)
    {
        const QString status = on ? QStringLiteral("กำลังแปล · หน้าจอ") : QStringLiteral("พร้อมใช้");
        return waitUntil([&] { return engine->subtitleOn == on && toolbar->statusText() == status; }, 5000);
    }

    X11HotKeys service;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<Toolbar> toolbar;
    OtherClient other;
};

} // namespace

TEST_F(HotKeysX11Test, KeysToggleLiveSubtitlesWhileAnotherProgramHasTheFocusWhateverTheLocks)
{
    install();
    ASSERT_TRUE(hotKeys->problems().isEmpty()) << hotKeys->problems().join(QLatin1Char('\n')).toStdString();
    OtherWindow game;
    ASSERT_TRUE(game.start(QRect(200, 200, 900, 400), QStringLiteral("Where did you hide the money")));
    // The other program has the keyboard: an ordinary key reaches it.
    ASSERT_TRUE(key(QStringLiteral("a")));
    ASSERT_TRUE(waitUntil([&] { return game.keys().contains(Qt::Key_A); }, 5000));
    X11WindowSystem x11;
    EXPECT_FALSE(x11.ownsWindow(x11.activeWindow()));

    ASSERT_TRUE(key(QStringLiteral("F1")));
    EXPECT_TRUE(live(true));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+1")));
    EXPECT_TRUE(live(false));

    struct Lock {
        const char* key;
        uint16_t mask; // 0: not a modifier in this keyboard map
    };
    const QList<Lock> locks{
        {"Num_Lock", service.numLockMask()},
        {"Caps_Lock", XCB_MOD_MASK_LOCK},
        {"Scroll_Lock", service.scrollLockMask()},
    };
    ASSERT_NE(service.numLockMask(), 0);
    for (const Lock& lock : locks) {
        ASSERT_TRUE(key(QString::fromLatin1(lock.key)));
        if (lock.mask) {
            ASSERT_TRUE(waitUntil([&] { return (other.state() & lock.mask) != 0; }, 3000)) << lock.key;
        }
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+1")));
        EXPECT_TRUE(live(true)) << lock.key << " on";
        ASSERT_TRUE(key(QStringLiteral("F1")));
        EXPECT_TRUE(live(false)) << lock.key << " on";
    }
    // The keys were ours alone: the game never saw them.
    EXPECT_FALSE(game.keys().contains(Qt::Key_F1));
    EXPECT_FALSE(game.keys().contains(Qt::Key_1));
}

TEST_F(HotKeysX11Test, AKeyHeldDownActsOnce)
{
    install();
    KeyCounter raw(other.keycode(kF1));
    QSignalSpy pressed(&service, &HotKeyService::pressed);
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("F1")}));
    // The server repeats a held key: wait until it has, several times.
    const bool repeated = waitUntil([&] { return raw.presses >= 5; }, 5000);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("F1")}));
    ASSERT_TRUE(repeated) << "no auto-repeat seen";
    // Measured under Xvfb: a release and a press with the same timestamp per repeat.
    std::cout << "held F1: " << raw.presses << " presses and " << raw.releases << " releases reached us\n";
    // A later key marks the end: presses are reported in order.
    ASSERT_TRUE(key(QStringLiteral("F3")));
    ASSERT_TRUE(waitUntil([&] { return Settings::speak(); }, 5000));
    int f1 = 0;
    for (const QList<QVariant>& args : std::as_const(pressed))
        f1 += args.at(0).toUInt() == 1 ? 1 : 0;
    EXPECT_EQ(f1, 1);
    EXPECT_TRUE(live(true));

    // Pressed again, it acts again.
    ASSERT_TRUE(key(QStringLiteral("F1")));
    EXPECT_TRUE(live(false));
}

TEST_F(HotKeysX11Test, AKeyAnotherClientHoldsIsSkippedAndReported)
{
    const xcb_keycode_t f3 = other.keycode(kF3);
    ASSERT_TRUE(other.grab(f3, 0));
    install();
    const QString problem = QStringLiteral("ปุ่มลัด F3 ใช้ไม่ได้ (โปรแกรมอื่นจองไว้)");
    EXPECT_EQ(hotKeys->problems(), QStringList{problem});
    EXPECT_EQ(toolbar->root()->toolTip(), problem);
    // What we had taken of F3 before the refusal was given back: the other client can
    // take the lock variants too.
    EXPECT_TRUE(other.grab(f3, XCB_MOD_MASK_LOCK));
    EXPECT_TRUE(other.grab(f3, service.numLockMask()));

    // The other keys work, the second key of the same action included.
    ASSERT_TRUE(key(QStringLiteral("F4")));
    EXPECT_TRUE(waitUntil([] { return Settings::value(QStringLiteral("size")).isValid(); }, 5000));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+3")));
    EXPECT_TRUE(waitUntil([] { return Settings::speak(); }, 5000));
    ASSERT_TRUE(key(QStringLiteral("F1")));
    EXPECT_TRUE(live(true));
    ASSERT_TRUE(key(QStringLiteral("F1")));
    EXPECT_TRUE(live(false));
}

TEST_F(HotKeysX11Test, KeysFollowTheKeyboardMapWhenItChanges)
{
    install();
    const xcb_keycode_t old = other.keycode(kF1);
    const xcb_keycode_t spare = other.spareKeycode();
    ASSERT_NE(old, 0);
    ASSERT_NE(spare, 0);
    // F1 moves to another key; its old key becomes F13.
    other.remap(spare, kF1);
    other.remap(old, kF13);
    // The new map reaches xdotool and us separately: press until the key is taken anew.
    EXPECT_TRUE(waitUntil(
        [&] {
            key(QStringLiteral("F1"));
            return waitUntil([&] { return engine->subtitleOn; }, 300);
        },
        10000));
    EXPECT_TRUE(live(true));
    EXPECT_TRUE(hotKeys->problems().isEmpty());
}
