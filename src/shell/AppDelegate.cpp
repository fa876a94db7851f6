/*
 * Brings up the desktop shell and links its parts: toolbar, tray icon with its menu, shortcuts and
 * the start-up checks. Launching builds the tray before registering the shortcuts, then either
 * runs a demo chosen on the command line or checks the screen permission. Menu entries and tray
 * clicks lead to small methods that pass the request to the engine, toolbar or settings callback.
 * Engine state, shortcut problems and notices meet in the tray's tooltip, which is rebuilt whole
 * on each change. Several methods can run before the menu or tray icon exists and return early
 * then.
 */
#include "AppDelegate.h"

#include "Async.h"
#include "Autostart.h"
#include "CameraWindow.h"
#include "Capturer.h"
#include "Engine.h"
#include "HotKeys.h"
#include "Kit.h"
#include "Log.h"
#include "PictureFile.h"
#include "RegionBorder.h"
#include "ScreenSource.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "TextCard.h"
#include "Toolbar.h"
#include "TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Makes the shortcuts a menu shows work while it is open. Qt only looks for an action's
// shortcut in the window the menu belongs to, and the tray menu belongs to none.
class MenuShortcuts : public QObject {
public:
    using QObject::QObject;

protected:
    // Sees events before the menu does. A key that matches no enabled action is passed on, so
    // arrow keys, Enter and Escape keep working.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::KeyPress)
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                // Closed before the action runs, so that a window it opens does not appear while
                // the popup still holds the input.
                menu->close();
                action->trigger();
                // Marks the key as used; otherwise the menu would handle the same press as well.
                return true;
            }
        }
        return false;
    }
};

} // namespace

AppDelegate::AppDelegate(QStringList args, Engine& engine, Capturer& capturer, Toolbar& toolbar, HotKeys& hotKeys,
    CameraWindow* camera, QObject* parent)
    : QObject(parent)
    , m_args(std::move(args))
    , m_engine(engine)
    , m_capturer(capturer)
    , m_toolbar(toolbar)
    , m_hotKeys(hotKeys)
    , m_camera(camera)
{
    // May fire before the menu is built; showKeyProblems does nothing then, and buildStatusItem
    // calls it again at its end.
    connect(&m_hotKeys, &HotKeys::problemsChanged, this, &AppDelegate::showKeyProblems);
}

// Defined here because deleting the menu through its smart pointer needs the complete QMenu type.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // Editing shortcuts (Ctrl+Z/X/C/V/A) are built into every text field we show; there
    // is no menu bar to carry them.
    m_toolbar.start();
    buildStatusItem();
    // Taken only now: a second instance that hands over to the first never competes for
    // the keys.
    m_hotKeys.registerAll();
    // A demo takes the place of the normal start, so the permission check is left out.
    if (runDemoSwitches())
        return;
    checkPermissionAtStart();
}

void AppDelegate::buildStatusItem()
{
    // The menu has no parent and the tray icon does not take ownership of it, so m_menu is what
    // keeps it alive.
    m_menu = std::make_unique<QMenu>();
    m_showToolbar = m_menu->addAction(QStringLiteral("แสดงแถบเครื่องมือ"), this, &AppDelegate::showToolbar);
    m_menu->addAction(QStringLiteral("เปิด/ปิด ซับสด"), this, &AppDelegate::toggleSub);
    m_openTranslator
        = m_menu->addAction(QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"), this, &AppDelegate::openTranslator);
    m_openTranslator->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Reads the callback as it is now, so translatorSettings has to be set before launch for the
    // entry to start out enabled. MenuShortcuts skips a disabled entry, shortcut included.
    m_openTranslator->setEnabled(static_cast<bool>(translatorSettings));
    addAutostartItem();
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("ออกจากโปรแกรม"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    m_status = new QSystemTrayIcon(trayIcon(), this);
    updateTrayToolTip();
    // Live mode on or off, and what keeps lines from being translated until it is over.
    connect(&m_engine, &Engine::stateChanged, m_status, [this] { updateTrayToolTip(); });
    m_status->setContextMenu(m_menu.get());
    // The filter is a child of the menu and goes away with it. Without it, the two shortcuts set
    // above would be shown but not react.
    m_menu->installEventFilter(new MenuShortcuts(m_menu.get()));
    connect(m_status, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Reacts to the plain click alone; the context click is served by the menu set on the
        // icon, and reacting to it here would open the menu twice.
        if (reason == QSystemTrayIcon::Trigger)
            popUpMenu();
    });
    m_status->show();
    showKeyProblems();
}

void AppDelegate::addAutostartItem()
{
    QAction* item = m_menu->addAction(QStringLiteral("เปิดพร้อมเครื่อง"));
    item->setCheckable(true);
    // Read when the menu opens: the desktop's own session settings may have changed it.
    connect(m_menu.get(), &QMenu::aboutToShow, item,
        [item] { item->setChecked(Autostart(QCoreApplication::applicationFilePath()).isEnabled()); });
    // Set before toggled is connected, so showing the present state does not write the autostart
    // entry.
    item->setChecked(Autostart(QCoreApplication::applicationFilePath()).isEnabled());
    // Writes the new state at once. If that fails, the tick returns to its earlier position and
    // the error goes to the log and the tray.
    connect(item, &QAction::toggled, this, [this, item](bool on) {
        QString error;
        if (Autostart(QCoreApplication::applicationFilePath()).setEnabled(on, &error))
            return;
        // Without the blocker, putting the tick back would emit toggled and start another write
        // from inside this handler.
        const QSignalBlocker quiet(item);
        item->setChecked(!on);
        qCWarning(lcShell).noquote() << "autostart entry:" << error;
        // The tray icon is created after this entry is added, hence the check.
        if (m_status)
            m_status->showMessage(QStringLiteral("Sabrevane"), error, QSystemTrayIcon::Warning);
    });
}

// Replaces the whole group of problem entries at the top of the menu, so it can be called
// repeatedly without piling them up.
void AppDelegate::showKeyProblems()
{
    if (!m_menu)
        return;
    for (QAction* a : std::as_const(m_problemItems)) {
        m_menu->removeAction(a);
        // Removing an action from a menu does not delete it, so both steps are needed.
        delete a;
    }
    m_problemItems.clear();
    const QStringList problems = m_hotKeys.problems();
    if (!problems.isEmpty()) {
        // Above everything else, greyed: they say something, they do nothing.
        QAction* first = m_menu->actions().value(0);
        for (const QString& p : problems) {
            auto* a = new QAction(p, m_menu.get());
            a->setEnabled(false);
            m_menu->insertAction(first, a);
            m_problemItems.append(a);
        }
        // The separator is remembered too, so the next refresh removes it with the entries it
        // belongs to.
        m_problemItems.append(m_menu->insertSeparator(first));
    }
    updateTrayToolTip();
}

// The text stays in the tooltip until the next call; an empty one removes the line.
void AppDelegate::setNotice(const QString& text)
{
    m_notice = text;
    updateTrayToolTip();
}

// Builds the lines from current values: live state, the engine's failure, shortcut problems, then
// the notice. Empty parts add no line.
void AppDelegate::updateTrayToolTip()
{
    if (!m_status)
        return;
    QStringList lines{trayToolTip(m_engine.subtitleOn)};
    if (const QString failure = m_engine.failureText(); !failure.isEmpty())
        lines.append(failure);
    lines += m_hotKeys.problems();
    if (!m_notice.isEmpty())
        lines.append(m_notice);
    m_status->setToolTip(lines.join(QLatin1Char('\n')));
}

void AppDelegate::showToolbar() { m_toolbar.bringToFront(); }

void AppDelegate::toggleSub() { m_engine.toggleSubtitle(); }

void AppDelegate::openTranslator()
{
    // The menu entry is disabled without a callback, but the settings demo comes here directly, so
    // the check is needed here as well.
    if (translatorSettings)
        translatorSettings();
}

void AppDelegate::openCamera()
{
    // The camera window is optional and may have been passed as null.
    if (m_camera)
        m_camera->show();
}

// Takes the argument right after the switch as the path, whatever it is. A missing switch, a
// missing path and an unreadable picture give the same empty result.
std::optional<QImage> AppDelegate::camDemoPicture(const QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--camdemo"));
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    QImage picture = PictureFile::read(args.at(at + 1));
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

void AppDelegate::popUpMenu() { m_menu->popup(QCursor::pos()); }

void AppDelegate::uiDemo()
{
    m_engine.subtitle().show(QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง"));
    // Without a target screen the border and card are left out, and the rest of the demo still
    // runs.
    if (const std::optional<Screen> screen = m_capturer.screens().targetScreen()) {
        const QPointF c = screen->frame.center();
        // For a centre at (960, 540) this spans 700 to 1120 across and 530 to 590 down, so it sits
        // left of the middle.
        const QRectF rect(c.x() - 260, c.y() - 10, 420, 60);
        m_engine.pinBorder().show(rect);
        m_engine.pinCard().update(QStringLiteral("เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด"),
            QStringLiteral("We hit the bank at midnight. No mistakes this time."), rect);
    }
    // Live and pin mode look on although neither runs.
    m_toolbar.forceOn = {QStringLiteral("sub"), QStringLiteral("pin")};
    m_toolbar.refresh();
    // Delayed so that the toolbar expands once the event loop is running, after the start has
    // finished.
    if (m_args.contains(QStringLiteral("--expand")))
        QTimer::singleShot(800, &m_toolbar, &Toolbar::expand);
}

// Returns true when a demo took over. The first match wins, in the order written here, whatever
// the order of the arguments.
bool AppDelegate::runDemoSwitches()
{
    // The interface demo takes precedence.
    if (m_args.contains(QStringLiteral("--uidemo"))) {
        uiDemo();
        return true;
    }
    // Without a subtitle screen this switch is passed over and the later ones are still tried.
    if (m_args.contains(QStringLiteral("--subdemo")) && m_engine.subtitleScreen()) {
        SubtitleScreen* screen = m_engine.subtitleScreen();
        screen->open();
        screen->show(QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง"),
            QStringLiteral("Keep your head down and drive. Cops are everywhere tonight."), false);
        screen->show(QStringLiteral("เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด"),
            QStringLiteral("We hit the bank at midnight. No mistakes this time."), false);
        if (m_args.contains(QStringLiteral("--full"))) {
            QPointer<SubtitleScreen> guard(screen);
            QTimer::singleShot(500, screen, [guard] {
                if (guard)
                    guard->fullscreen();
            });
        }
        return true;
    }
    if (m_args.contains(QStringLiteral("--settingsdemo"))) {
        openTranslator();
        return true;
    }
    // A missing or unreadable picture falls through to the normal start.
    if (m_camera) {
        if (const std::optional<QImage> picture = camDemoPicture(m_args)) {
            m_camera->showDemo(*picture);
            return true;
        }
    }
    return false;
}

// Returns at once if permission is there; otherwise the slower check runs as a coroutine, so the
// start does not wait for it.
void AppDelegate::checkPermissionAtStart()
{
    if (m_capturer.hasScreenRecordingPermission())
        return;
    spawn(permissionCheck(), lcShell(), "the start-up permission check");
}

// Uses members after the wait, so this object must still exist when content() finishes.
QCoro::Task<> AppDelegate::permissionCheck()
{
    try {
        // The result is dropped; an exception is logged and swallowed so that the second
        // permission test is still reached.
        co_await m_capturer.content();
    } catch (const std::exception& e) {
        // Only the preflight below decides whether the user is told.
        qCWarning(lcShell) << "the window system did not list its screens:" << e.what();
    }
    // Asked again because the answer may have changed during the wait; the engine is told only if
    // permission is still missing.
    if (!m_capturer.hasScreenRecordingPermission())
        m_engine.permissionProblem();
}
