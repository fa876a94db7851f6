#include "AppDelegate.h"

#include "Async.h"
#include "CameraWindow.h"
#include "Capturer.h"
#include "Engine.h"
#include "Kit.h"
#include "Log.h"
#include "PictureFile.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QIcon statusIcon()
{
    // Panels on Linux are mostly dark and do not tint template images: draw the symbol in
    // white. Without the symbol, the item reads "ซับ".
    const QImage templ = symbol(QStringLiteral("captions.bubble.fill"), 14, QFont::DemiBold, 2.0);
    if (!templ.isNull())
        return QIcon(tinted(templ, Qt::white));
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = systemFont(30, QFont::Bold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ซับ"));
    return QIcon(pm);
}

} // namespace

AppDelegate::AppDelegate(QStringList args, Engine& engine, Capturer& capturer, CameraWindow* camera, QObject* parent)
    : QObject(parent)
    , m_args(std::move(args))
    , m_engine(engine)
    , m_capturer(capturer)
    , m_camera(camera)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // Editing shortcuts (Ctrl+Z/X/C/V/A) are built into every text field we show; there
    // is no menu bar to carry them.
    buildStatusItem();
    if (runDemoSwitches())
        return;
    checkPermissionAtStart();
}

void AppDelegate::buildStatusItem()
{
    m_menu = std::make_unique<QMenu>();
    m_showToolbar = m_menu->addAction(QStringLiteral("แสดงแถบเครื่องมือ"), this, &AppDelegate::showToolbar);
    // The toolbar arrives in a later version; until then its item is shown but disabled.
    m_showToolbar->setEnabled(false);
    m_menu->addAction(QStringLiteral("เปิด/ปิด ซับสด"), this, &AppDelegate::toggleSub);
    m_openTranslator
        = m_menu->addAction(QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"), this, &AppDelegate::openTranslator);
    m_openTranslator->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    m_openTranslator->setEnabled(false);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("ออกจากโปรแกรม"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    m_status = new QSystemTrayIcon(statusIcon(), this);
    m_status->setToolTip(toolTip());
    // What keeps lines from being translated shows under the name until it is over.
    connect(&m_engine, &Engine::stateChanged, m_status, [this] { m_status->setToolTip(toolTip()); });
    m_status->setContextMenu(m_menu.get());
    connect(m_status, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            popUpMenu();
    });
    m_status->show();
}

QString AppDelegate::toolTip() const
{
    const QString failure = m_engine.failureText();
    return failure.isEmpty() ? QStringLiteral("Sabrevane") : QStringLiteral("Sabrevane\n") + failure;
}

void AppDelegate::showToolbar()
{
    // Nothing to show until the toolbar exists.
}

void AppDelegate::toggleSub() { m_engine.toggleSubtitle(); }

void AppDelegate::openTranslator()
{
    // The settings panel arrives in a later version.
}

void AppDelegate::openCamera()
{
    if (m_camera)
        m_camera->show();
}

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

bool AppDelegate::runDemoSwitches()
{
    // The interface demo shows every overlay that exists so far; it takes precedence.
    if (m_args.contains(QStringLiteral("--uidemo"))) {
        m_engine.subtitle().show(QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง"));
        return true;
    }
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
    // A missing or unreadable picture falls through to the normal start.
    if (m_camera) {
        if (const std::optional<QImage> picture = camDemoPicture(m_args)) {
            m_camera->showDemo(*picture);
            return true;
        }
    }
    return false;
}

void AppDelegate::checkPermissionAtStart()
{
    if (m_capturer.hasScreenRecordingPermission())
        return;
    spawn(permissionCheck(), lcShell(), "the start-up permission check");
}

QCoro::Task<> AppDelegate::permissionCheck()
{
    try {
        co_await m_capturer.content();
    } catch (const std::exception& e) {
        // Only the preflight below decides whether the user is told.
        qCWarning(lcShell) << "the window system did not list its screens:" << e.what();
    }
    if (!m_capturer.hasScreenRecordingPermission())
        m_engine.permissionProblem();
}
