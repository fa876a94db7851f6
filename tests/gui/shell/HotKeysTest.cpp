// The program's global keys over scripted key registration: which bindings the settings
// give, what is reported, and what each key does.
#include "ShellFixture.h"

#include "AppDelegate.h"
#include "IslandRoot.h"
#include "ModeCard.h"
#include "RegionBorder.h"
#include "TextCard.h"
#include "TrayIcon.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

using HotKeysTest = ShellFixture;

// Takes the first combination of the parsed sequence; a text with several presses would silently
// lose the rest, so callers pass exactly one.
QKeyCombination key(const char* text) { return QKeySequence::fromString(QString::fromLatin1(text))[0]; }

// Entries that only note which one ran.
QList<HotKeyEntry> noting(QStringList& ran)
{
    // Each entry appends its name to the caller's list through a captured reference, so `ran` has
    // to outlive the HotKeys object that holds these entries.
    QList<HotKeyEntry> out;
    const QStringList actions{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const QStringList defaults{QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("Ctrl+Alt+1")};
    for (qsizetype i = 0; i < 3; ++i) {
        // The third entry does what the first does.
        const QString action = i == 2 ? actions.at(0) : actions.at(i);
        // The names e1 to e3 double as the settings keys that the cases below write under
        // [hotKeys].
        const QString name = QStringLiteral("e%1").arg(i + 1);
        out.append({name, defaults.at(i), action, [&ran, name] { ran.append(name); }});
    }
    return out;
}

} // namespace

TEST(HotKeyText, ParsesOneCombinationAsPeopleWriteIt)
{
    struct Case {
        const char* text;
        std::optional<QKeyCombination> key;
    };
    // Surrounding spaces, lower case and the spellings "control" and "Super" are all accepted: "
    // f7 " reads as F7 and "Super+F5" as Meta+F5. An empty text gives no key, just as an
    // unreadable one does.
    const QList<Case> cases{
        {"F1", key("F1")}, {" f7 ", key("F7")}, {"Ctrl+Alt+1", key("Ctrl+Alt+1")}, {"control+alt+2", key("Ctrl+Alt+2")},
        {"Super+F5", key("Meta+F5")}, {"Shift+Pause", key("Shift+Pause")}, {"", std::nullopt},
        {"F1, F2", std::nullopt}, // two presses in a row are no global key
        {"Ctrl+Foo", std::nullopt}, {"Alt", std::nullopt}, // a modifier alone
        {"Ctrl+Num+1", std::nullopt}, // keypad keys are not offered
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotKeys::parse(QString::fromUtf8(c.text)), c.key) << c.text;
}

// Each case puts the settings file and the held keys in place, then builds a fresh HotKeys and
// registers it. The bindings, the labels and the problems are checked separately because they can
// differ: a key may have a label and still not be registered.
TEST_F(HotKeysTest, BindingsComeFromTheSettingsAndProblemsAreReported)
{
    QStringList ran;
    // The number in a registered binding is the entry's position counted from 1, and a skipped
    // entry leaves a gap: when e2 is unreadable, the ids are 1 and 3, not 1 and 2.
    struct Case {
        const char* name;
        QString ini; // the [hotKeys] group
        QSet<QKeyCombination> held;
        QList<HotKeyService::Binding> registered;
        QStringList labels;
        QStringList problems;
    };
    // e1 and e3 share action "a" while e2 has "b". So e2=F1 is a conflict: it is reported and
    // loses its label, while e3=F1 is a harmless repeat that is not registered twice but still
    // shows F1. An emptied key is a choice, not a problem. A key held by another program keeps its
    // label although it is not registered. An unquoted comma makes QSettings read "F5, F6" as a
    // list, and the report must still show it as written.
    const QList<Case> cases{
        {"defaults", {}, {}, {{1, key("F1")}, {2, key("F2")}, {3, key("Ctrl+Alt+1")}},
            {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("Ctrl+Alt+1")}, {}},
        {"rebound and emptied", QStringLiteral("e1=Ctrl+Shift+S\ne3=\n"), {},
            {{1, key("Ctrl+Shift+S")}, {2, key("F2")}},
            {QStringLiteral("Ctrl+Shift+S"), QStringLiteral("F2"), QString()}, {}},
        {"unreadable", QStringLiteral("e2=Ctrl+Banana\n"), {}, {{1, key("F1")}, {3, key("Ctrl+Alt+1")}},
            {QStringLiteral("F1"), QString(), QStringLiteral("Ctrl+Alt+1")},
            {QStringLiteral("ปุ่มลัด Ctrl+Banana ไม่ถูกต้อง")}},
        {"two keys in a row (read as a list)", QStringLiteral("e2=F5, F6\n"), {},
            {{1, key("F1")}, {3, key("Ctrl+Alt+1")}}, {QStringLiteral("F1"), QString(), QStringLiteral("Ctrl+Alt+1")},
            {QStringLiteral("ปุ่มลัด F5, F6 ไม่ถูกต้อง")}},
        {"another action's key", QStringLiteral("e2=F1\n"), {}, {{1, key("F1")}, {3, key("Ctrl+Alt+1")}},
            {QStringLiteral("F1"), QString(), QStringLiteral("Ctrl+Alt+1")}, {QStringLiteral("ปุ่มลัด F1 ไม่ถูกต้อง")}},
        {"the same action's key twice", QStringLiteral("e3=F1\n"), {}, {{1, key("F1")}, {2, key("F2")}},
            {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F1")}, {}},
        {"held by another program", {}, {key("F2")}, {{1, key("F1")}, {3, key("Ctrl+Alt+1")}},
            {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("Ctrl+Alt+1")},
            {QStringLiteral("ปุ่มลัด F2 ใช้ไม่ได้ (โปรแกรมอื่นจองไว้)")}},
    };
    for (const Case& c : cases) {
        // A case without bindings still writes the file, empty, so that the previous case's
        // bindings do not carry over.
        TestEnv::writeSettingsFile(c.ini.isEmpty() ? QString() : QStringLiteral("[hotKeys]\n") + c.ini);
        keys.setHeldByOther(c.held);
        HotKeys hk(keys, noting(ran));
        // The spy is attached after construction, so it counts signals from registerAll() onwards
        // and would miss one sent by the constructor.
        QSignalSpy changed(&hk, &HotKeys::problemsChanged);
        hk.registerAll();
        // The whole list is compared, so a binding left over from the previous iteration's
        // HotKeys, which is destroyed at the end of its turn, would fail here.
        EXPECT_EQ(keys.registered(), c.registered) << c.name;
        EXPECT_EQ((QStringList{hk.keyLabel(1), hk.keyLabel(2), hk.keyLabel(3)}), c.labels) << c.name;
        EXPECT_EQ(hk.problems(), c.problems) << c.name;
        // The signal is expected even when there are no problems to list.
        EXPECT_GE(changed.count(), 1) << c.name;
    }
}

TEST_F(HotKeysTest, APressRunsItsActionOnALaterTurnInPressOrder)
{
    QStringList ran;
    HotKeys hk(keys, noting(ran));
    hk.registerAll();
    // press() returns whether the key is bound: the three defaults are, F3 belongs to no entry.
    // The presses go in the reverse order of the entries, so running them in entry order would be
    // noticed.
    ASSERT_TRUE(keys.press(key("Ctrl+Alt+1")));
    ASSERT_TRUE(keys.press(key("F2")));
    ASSERT_TRUE(keys.press(key("F1")));
    EXPECT_FALSE(keys.press(key("F3")));
    // Nothing runs inside the window system's dispatch of the key.
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 3; }, 2000));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("e3"), QStringLiteral("e2"), QStringLiteral("e1")}));
}

// The keys come in two rows of seven with the same actions. Each case presses F<n>, waits for its
// effect, then presses Ctrl+Alt+<n> and waits for the second effect.
TEST_F(HotKeysTest, TheFourteenKeysDriveTheEngine)
{
    // The toolbar is built but not started, and the test registers the keys itself.
    makeToolbar(false);
    hotKeys->registerAll();
    ASSERT_EQ(keys.registered().size(), 14);
    // The fixture's selecting() cancels the selection it finds, so it is true once per opened
    // selection and the same check can serve both presses.
    const auto selecting = [this] { return this->selecting(); };
    struct Case {
        int n; // F<n> and Ctrl+Alt+<n>
        std::function<bool()> done; // after one press
        std::function<bool()> undone; // after the second
    };
    // Cases 1 and 3 switch on and off again. Cases 4 and 7 step onward instead: size index 3 then
    // 4, language "en" then "ja". The selection cases open a new selection with each press.
    const QList<Case> cases{
        {1, [&] { return engine->subtitleOn; }, [&] { return !engine->subtitleOn; }},
        {2, selecting, selecting},
        {3, [] { return Settings::speak(); }, [] { return !Settings::speak(); }},
        {4, [] { return Settings::sizeIndex() == 3; }, [] { return Settings::sizeIndex() == 4; }},
        {5, selecting, selecting},
        {6, selecting, selecting},
        {7, [] { return Settings::lang() == QLatin1String("en"); },
            [] { return Settings::lang() == QLatin1String("ja"); }},
    };
    for (const Case& c : cases) {
        // The two rows are registered one after the other: for n = 1 the ids are 1 and 8, at
        // indexes 0 and 7; for n = 7 they are 7 and 14, at indexes 6 and 13.
        EXPECT_EQ(keys.registered().at(c.n - 1).id, static_cast<quint32>(c.n));
        EXPECT_EQ(keys.registered().at(c.n + 6).id, static_cast<quint32>(c.n + 7));
        ASSERT_TRUE(keys.press(QKeySequence::fromString(QStringLiteral("F%1").arg(c.n))[0]));
        // The action runs on a later turn, so its effect must be seen before the second press
        // changes the state again.
        EXPECT_TRUE(waitUntil(c.done, 2000)) << "F" << c.n;
        ASSERT_TRUE(keys.press(QKeySequence::fromString(QStringLiteral("Ctrl+Alt+%1").arg(c.n))[0]));
        EXPECT_TRUE(waitUntil(c.undone, 2000)) << "Ctrl+Alt+" << c.n;
    }
}

TEST_F(HotKeysTest, TheTrayMenuReportsKeysThatDoNotWork)
{
    TestEnv::writeSettingsFile(QStringLiteral("[hotKeys]\ntoggleComic=Ctrl+Whatever\n"));
    // Has to be set before the launch below: that F5 is taken can only show when the keys are
    // registered, and this test does not call registerAll() itself.
    keys.setHeldByOther({key("F5")});
    makeToolbar(false);
    // The delegate is handed the engine, the toolbar and the keys by reference. As a local it is
    // destroyed before TearDown() resets them.
    AppDelegate delegate({}, *engine, capturer, *toolbar, *hotKeys);
    delegate.applicationDidFinishLaunching();
    // The order follows the entries, not the kind of problem: F5 is the fifth key and toggleComic
    // sets the sixth.
    const QStringList problems{
        QStringLiteral("ปุ่มลัด F5 ใช้ไม่ได้ (โปรแกรมอื่นจองไว้)"), QStringLiteral("ปุ่มลัด Ctrl+Whatever ไม่ถูกต้อง")};
    EXPECT_EQ(hotKeys->problems(), problems);
    QStringList top;
    // The menu opens with one disabled line per problem and a separator. With two problems that
    // makes three items, so the first usable item is at index 3.
    for (QAction* a : delegate.statusMenu()->actions().mid(0, 3)) {
        top.append(a->isSeparator() ? QStringLiteral("—") : a->text());
        EXPECT_TRUE(a->isSeparator() || !a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(top, problems + QStringList{QStringLiteral("—")});
    EXPECT_EQ(delegate.statusMenu()->actions().value(3)->text(), QStringLiteral("แสดงแถบเครื่องมือ"));
    EXPECT_EQ(toolbar->root()->toolTip(), problems.join(QLatin1Char('\n')));
    // The toolbar is up, and the tray item brings it back to the front.
    EXPECT_TRUE(toolbar->panel()->isVisible());
    // Hidden first, so that the visible panel afterwards can only come from the tray item.
    toolbar->panel()->hide();
    delegate.statusMenu()->actions().value(3)->trigger();
    EXPECT_TRUE(toolbar->panel()->isVisible());
    EXPECT_FALSE(toolbar->isExpanded());
}

// Follows one failed and one successful translation through the toolbar's status, its tooltip and
// the tray tooltip, while an unrelated key problem stays in place throughout.
TEST_F(HotKeysTest, TheToolbarAndTheTraySayWhatKeepsLinesFromBeingTranslated)
{
    keys.setHeldByOther({key("F5")});
    makeToolbar();
    AppDelegate delegate({}, *engine, capturer, *toolbar, *hotKeys);
    delegate.applicationDidFinishLaunching();
    const QString keyProblem = QStringLiteral("ปุ่มลัด F5 ใช้ไม่ได้ (โปรแกรมอื่นจองไว้)");
    ASSERT_EQ(delegate.status()->toolTip(), trayToolTip(false) + QLatin1Char('\n') + keyProblem);

    // The flag is set directly, which does not go through the engine's state change callback, so
    // the toolbar has to be refreshed by hand.
    engine->subtitleOn = true;
    toolbar->refresh();
    // Kept to check later that a success brings back exactly this text.
    const QString live = toolbar->statusText();
    engine->requestTranslation(QStringLiteral("Where did you hide the money"));
    // Requests are answered by index from 0. An empty optional stands for a translation that
    // failed.
    translator.release(0, std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    const QString failure = QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)");
    EXPECT_EQ(toolbar->statusText(), failure);
    EXPECT_EQ(toolbar->headStatus(), failure);
    EXPECT_EQ(toolbar->root()->toolTip(), failure + QLatin1Char('\n') + keyProblem);
    // The failure goes between the usual text and the key problem, one per line.
    EXPECT_EQ(
        delegate.status()->toolTip(), trayToolTip(true) + QLatin1Char('\n') + failure + QLatin1Char('\n') + keyProblem);

    // Until a line is translated again.
    engine->requestTranslation(QStringLiteral("Keep your head down"));
    translator.release(1, QStringLiteral("ก้มหน้าไว้"));
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    // Success removes the failure from all the texts, but the key problem remains, because a
    // translation does nothing to cure it.
    EXPECT_EQ(toolbar->statusText(), live);
    EXPECT_EQ(toolbar->root()->toolTip(), keyProblem);
    EXPECT_EQ(delegate.status()->toolTip(), trayToolTip(true) + QLatin1Char('\n') + keyProblem);
    engine->subtitleOn = false;
}

TEST_F(HotKeysTest, TheInterfaceDemoShowsEveryOverlayAndLightsLiveAndPin)
{
    makeToolbar(false);
    AppDelegate delegate(
        {QStringLiteral("--uidemo"), QStringLiteral("--expand")}, *engine, capturer, *toolbar, *hotKeys);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(overlayVisible());
    EXPECT_TRUE(engine->pinBorder().panel()->isVisible());
    EXPECT_TRUE(engine->pinCard().panel()->isVisible());
    // The demo starts no mode: the cards below light although the engine's own state is off.
    EXPECT_FALSE(engine->subtitleOn);
    EXPECT_FALSE(engine->pinRect.has_value());
    EXPECT_TRUE(toolbar->cards().value(QStringLiteral("sub"))->isOn());
    EXPECT_TRUE(toolbar->cards().value(QStringLiteral("pin"))->isOn());
    // The --expand option takes effect some time after the launch returns, so the toolbar is still
    // collapsed here.
    EXPECT_FALSE(toolbar->isExpanded());
    EXPECT_TRUE(waitUntil([&] { return toolbar->isExpanded(); }, 3000));
}
