// Global shortcuts through the real xdg-desktop-portal with our stand-in backend: the
// bindings in force are registered with the desktop, and its activations run the actions.
#include "PortalHotKeys.h"
#include "HotKeys.h"
#include "Standin.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QDBusReply>

#include <gtest/gtest.h>

TEST(PortalHotKeys, TriggersAreWrittenAsTheDesktopPortalNamesThem)
{
    // A letter stays lower case even with Shift held, so Ctrl+Shift+S gives CTRL+SHIFT+s, while F1
    // keeps its capital. The Meta key is spelled LOGO.
    const struct {
        QKeyCombination key;
        QString trigger;
    } cases[] = {
        {QKeyCombination(Qt::Key_F1), QStringLiteral("F1")},
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_1), QStringLiteral("CTRL+ALT+1")},
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S), QStringLiteral("CTRL+SHIFT+s")},
        {QKeyCombination(Qt::MetaModifier, Qt::Key_F12), QStringLiteral("LOGO+F12")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalHotKeys::trigger(c.key), c.trigger) << c.trigger.toStdString();
}

TEST(PortalHotKeys, TheBindingsInForceAreRegisteredAndTheDesktopsActivationsRunTheActions)
{
    ASSERT_TRUE(PortalHotKeys::offered());
    // One binding changed by the user, one switched off.
    TestEnv::writeSettingsFile(QStringLiteral("[hotKeys]\nonce=Ctrl+Shift+S\nspeak=\n"));
    int subtitle = 0, once = 0, speak = 0;
    PortalHotKeys service;
    HotKeys keys(service,
        {
            {QStringLiteral("subtitle"), QStringLiteral("F1"), QStringLiteral("subtitle"), [&] { ++subtitle; }},
            {QStringLiteral("once"), QStringLiteral("F2"), QStringLiteral("once"), [&] { ++once; }},
            {QStringLiteral("speak"), QStringLiteral("F3"), QStringLiteral("speak"), [&] { ++speak; }},
        });
    keys.registerAll();
    ASSERT_TRUE(waitUntil([&] { return service.bound(); }, 20000));
    EXPECT_TRUE(service.failures().isEmpty());
    EXPECT_TRUE(keys.problems().isEmpty());
    // The empty setting leaves speak out, and once carries Ctrl+Shift+S from the file instead of
    // its default F2. The ids are numbers rather than action names, and Press takes the same
    // numbers.
    const QStringList bound = QDBusReply<QStringList>(callStandin(QStringLiteral("Bound"))).value();
    EXPECT_EQ(bound, (QStringList{QStringLiteral("1=F1"), QStringLiteral("2=CTRL+SHIFT+s")}));

    // Press answers true as soon as a shortcut session exists, so the wait on the counter is what
    // proves the action ran.
    ASSERT_TRUE(QDBusReply<bool>(callStandin(QStringLiteral("Press"), QStringLiteral("2"))).value());
    ASSERT_TRUE(waitUntil([&] { return once == 1; }));
    ASSERT_TRUE(QDBusReply<bool>(callStandin(QStringLiteral("Press"), QStringLiteral("1"))).value());
    ASSERT_TRUE(waitUntil([&] { return subtitle == 1; }));
    EXPECT_EQ(once, 1);
    EXPECT_EQ(speak, 0);
}
