// The global keys of the program as a user starts it: the usual F1, then a binding
// changed in the settings file between two starts.
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <optional>

namespace {

const QString kService = QStringLiteral("org.sabrevane.Sabrevane");

bool key(const QString& keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

std::optional<bool> subtitleOn()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/sabrevane/Sabrevane"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << QStringLiteral("SubtitleOn");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Whether another client can take a passive grab of the key with this symbol (and gives
// it back): true means no program holds it.
bool keyIsFree(xcb_keysym_t sym)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_generic_error_t* error
        = xcb_request_check(c, xcb_grab_key_checked(c, 0, root, 0, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool free = code != 0 && !error;
    std::free(error);
    xcb_ungrab_key(c, code, root, 0);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return free;
}

class Program {
public:
    Program()
    {
        m_p.setProcessChannelMode(QProcess::MergedChannels);
        m_p.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), {});
    }
    ~Program()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(5000))
            m_p.kill();
        m_p.waitForFinished();
    }
    // Up, with its bus name and its toolbar.
    bool ready()
    {
        return waitUntil(
            [&] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value()
                    && subtitleOn().has_value();
            },
            20000);
    }
    QString output() { return QString::fromUtf8(m_p.readAll()); }

private:
    QProcess m_p;
};

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(GlobalKeys, ABindingChangedInTheSettingsFileTakesEffectAtTheNextStart)
{
    constexpr xcb_keysym_t f1 = 0xffbe;
    // Nothing on this screen is a subtitle, and nothing goes out to the network if it were.
    const QString hosts = QStringLiteral("[General]\nhostMain=http://127.0.0.1:9\nhostBackup=http://127.0.0.1:9\n");
    TestEnv::writeSettingsFile(hosts);
    {
        Program first;
        ASSERT_TRUE(first.ready()) << first.output().toStdString();
        EXPECT_FALSE(keyIsFree(f1));
        ASSERT_TRUE(key(QStringLiteral("F1")));
        EXPECT_TRUE(waitUntil([] { return subtitleOn() == true; }, 10000)) << first.output().toStdString();
        ASSERT_TRUE(key(QStringLiteral("F1")));
        EXPECT_TRUE(waitUntil([] { return subtitleOn() == false; }, 10000));
    }
    ASSERT_TRUE(waitUntil(
        [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); }, 10000));

    TestEnv::writeSettingsFile(hosts + QStringLiteral("[hotKeys]\ntoggleSubtitle=Ctrl+Shift+S\n"));
    Program second;
    ASSERT_TRUE(second.ready()) << second.output().toStdString();
    // F1 is left to the game now; the new key works.
    EXPECT_TRUE(keyIsFree(f1));
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+s")));
    EXPECT_TRUE(waitUntil([] { return subtitleOn() == true; }, 10000)) << second.output().toStdString();

    // The card names the new key (looked at on the screenshot; the label itself is
    // checked by the toolbar's own tests).
    QProcess::execute(
        QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("960"), QStringLiteral("30")});
    const bool expanded = waitUntil(
        [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("^Sabrevane$"), QStringLiteral("getwindowgeometry"), QStringLiteral("%@")});
            search.waitForFinished();
            return search.readAllStandardOutput().contains("Geometry: 676x262");
        },
        10000);
    EXPECT_TRUE(expanded);
    // Inside the panel (676 × 262, centred at the top), clear of its glowing rim.
    waitForStillScreen(5000, QRect(622 + 24, 10 + 24, 676 - 48, 262 - 48));
    QProcess::execute(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"), shotsDir() + QStringLiteral("/e2e-rebound-key.png")});

    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+s")));
    EXPECT_TRUE(waitUntil([] { return subtitleOn() == false; }, 10000));
}
