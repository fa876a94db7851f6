// The translation settings as a user meets them: the tray item clicked in a desktop
// panel's tray, the settings item chosen with its shortcut, an OpenAI key copied from a
// web page and pasted into the panel with the keyboard, saved with Enter, switched to and
// checked against a loopback "OpenAI"; then Escape.
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "KeyStore.h"
#include "LiveRig.h"
#include "Settings.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <algorithm>

#include <gtest/gtest.h>

using namespace aitest;

namespace {

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

// Runs xdotool while this thread's event loop keeps going (the clipboard we own and the
// loopback server answer meanwhile); its output.
std::optional<QString> xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!LiveRig::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Visible windows found by `how` ("--name" or "--classname") matching `pattern` (this
// test shows none of its own), with their frames on the screen (reparented windows
// included, which xdotool's shell form gets wrong).
QList<QRect> windows(const QString& how, const QString& pattern)
{
    QList<QRect> out;
    const std::optional<QString> ids
        = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), how, pattern});
    if (!ids)
        return out;
    static const QRegularExpression geometry(
        QStringLiteral("Position: (-?\\d+),(-?\\d+).*\\n.*Geometry: (\\d+)x(\\d+)"));
    for (const QString& id : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const std::optional<QString> text = xdotool({QStringLiteral("getwindowgeometry"), id});
        const QRegularExpressionMatch m = text ? geometry.match(*text) : QRegularExpressionMatch();
        if (m.hasMatch())
            out.append(
                QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()));
    }
    return out;
}

// Every window of the program: the tray item, its menu, the panel. (xdotool does not
// find the tray item by its title once a tray has taken it in.)
QList<QRect> ours() { return windows(QStringLiteral("--classname"), QStringLiteral("^sabrevane$")); }
QList<QRect> panels() { return windows(QStringLiteral("--name"), QStringLiteral("^ตั้งค่าการแปล")); }

std::optional<QRect> panelFrame()
{
    const QList<QRect> found = panels();
    return found.size() == 1 ? std::optional<QRect>(found.first()) : std::nullopt;
}

bool screenshot(const QString& name)
{
    waitForStillScreen(5000);
    return LiveRig::screenshot(shotsDir() + QLatin1Char('/') + name);
}

} // namespace

TEST(SettingsPanel, OpenedFromTheTrayAPastedKeyIsSavedSwitchedToAndChecked)
{
    // A desktop panel with a system tray along the bottom of the screen.
    QProcess tray;
    tray.start(QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
            QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--tint"),
            QStringLiteral("0x303030")});
    ASSERT_TRUE(tray.waitForStarted());
    ASSERT_TRUE(LiveRig::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    LiveRig rig(0);
    rig.server().route(QStringLiteral("/v1/models"), [](const HttpRequest&) {
        return HttpReply::json(200, wire::openaiModels({"gpt-5.4-mini", "gpt-5.4-nano"}));
    });
    rig.server().route(QStringLiteral("/v1/chat/completions"), [](const HttpRequest& r) {
        return HttpReply::json(200, wire::openaiChat(bodyOf(r)[QStringLiteral("model")].toString(), "สวัสดี"));
    });
    KeyStore::openai().remove();
    QString why;
    ASSERT_TRUE(rig.startProgram(&why)) << why.toStdString();

    // The tray item (the window of ours inside the tray; others, such as a toolbar, may
    // be shown too), and its menu.
    std::optional<QRect> trayed;
    QList<QRect> before;
    ASSERT_TRUE(LiveRig::waitUntil(
        [&] {
            const QList<QRect> trays = windows(QStringLiteral("--class"), QStringLiteral("^trayer$"));
            before = ours();
            for (const QRect& w : before) {
                if (!trays.isEmpty() && trays.first().contains(w))
                    trayed = w;
            }
            return trayed.has_value();
        },
        10000));
    const QPoint icon = trayed->center();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
        QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(LiveRig::waitUntil([&] { return ours().size() == before.size() + 1; }, 10000)) << "no tray menu";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")}));

    std::optional<QRect> free;
    ASSERT_TRUE(LiveRig::waitUntil([&] { return (free = panelFrame()).has_value(); }, 10000)) << "no panel";
    // The panel in place of the menu.
    EXPECT_EQ(ours().size(), before.size() + 1) << "the menu stayed open";
    EXPECT_EQ(free->width(), 540);
    // Centred across the screen.
    EXPECT_NEAR(free->center().x(), 960, 2);
    ASSERT_TRUE(screenshot(QStringLiteral("settings-free.png")));

    // A key copied elsewhere, pasted into the field (it has the focus) and saved.
    QGuiApplication::clipboard()->setText(openaiKey);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    ASSERT_TRUE(screenshot(QStringLiteral("settings-pasted.png")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    // Saved, switched to and checked with the provider, with that very key.
    ASSERT_TRUE(
        LiveRig::waitUntil([&] { return rig.server().count(QStringLiteral("/v1/chat/completions")) >= 1; }, 20000))
        << rig.programOutput().toStdString();
    const QList<HttpRequest> asked = rig.server().requests();
    const auto check = std::find_if(
        asked.begin(), asked.end(), [](const HttpRequest& r) { return r.path == QLatin1String("/v1/models"); });
    ASSERT_NE(check, asked.end());
    EXPECT_EQ(check->header("authorization"), QByteArray("Bearer ") + openaiKey.toUtf8());
    EXPECT_EQ(KeyStore::openai().read(), std::optional<QString>(openaiKey));
    Settings::sync();
    EXPECT_EQ(Settings::engine(), QStringLiteral("openai"));

    // The OpenAI side: a longer list of steps, the panel grown downward from where it was.
    std::optional<QRect> openai;
    ASSERT_TRUE(LiveRig::waitUntil(
        [&] {
            openai = panelFrame();
            return openai && openai->height() != free->height();
        },
        10000));
    EXPECT_EQ(openai->top(), free->top());
    EXPECT_GT(openai->height(), free->height());
    ASSERT_TRUE(screenshot(QStringLiteral("settings-openai.png")));

    // Escape hides it.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(LiveRig::waitUntil([&] { return panels().isEmpty(); }, 10000));

    // The key went nowhere else.
    EXPECT_FALSE(rig.programOutput().contains(openaiKey));
    QFile settings(Settings::filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(openaiKey.toUtf8()));

    KeyStore::openai().remove();
    QGuiApplication::clipboard()->clear();
    tray.terminate();
    tray.waitForFinished(5000);
}
