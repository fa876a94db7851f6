#include "Startup.h"

#include "AppDelegate.h"
#include "BusService.h"
#include "Capturer.h"
#include "Clock.h"
#include "Constants.h"
#include "DiagnosticRuns.h"
#include "Engine.h"
#include "Kit.h"
#include "Panel.h"
#include "QtScreenSource.h"
#include "RunMode.h"
#include "Speaker.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "Translator.h"
#include "X11ScreenSource.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Debian's Tesseract is built with OpenMP, which reads its thread limit when the
// library loads, before main runs. Unlimited, it makes every line 4–10× slower on a
// busy desktop, so the process restarts itself once with the limit in its environment.
void ensureOpenMpLimit(char** argv)
{
    if (qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    // exec failed: carry on with the slower recognizer rather than not at all.
}

QStringList argumentList(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

bool pictureLoads(const QString& path)
{
    QImageReader reader(path);
    return !reader.read().isNull();
}

int runDiagnosticProcess(int argc, char** argv, const RunMode& mode)
{
    // Fonts and painting need a GUI application object, but no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QSemaphore finished;
    QThread worker;
    worker.setObjectName(QStringLiteral("diagnostic-run"));
    std::optional<QCoro::Task<>> task;
    QObject runner;
    runner.moveToThread(&worker);
    worker.start();

    QMetaObject::invokeMethod(
        &runner,
        [&] {
            task.emplace([](RunMode m, QSemaphore* done) -> QCoro::Task<> {
                try {
                    co_await runDiagnostic(std::move(m));
                } catch (...) {
                    // A run reports only through what it printed; the exit status stays 0.
                }
                done->release();
            }(mode, &finished));
        },
        Qt::QueuedConnection);

    finished.acquire();
    worker.quit();
    worker.wait();
    std::fflush(stdout);
    return 0;
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

int runDesktop(int argc, char** argv)
{
    // Capture, global hot keys and window stacking all need X11: on a Wayland session the
    // program is an X11 client of XWayland.
    if (isWaylandSession() && qEnvironmentVariableIsSet("DISPLAY")) {
        const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform.startsWith(QLatin1String("wayland")))
            qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sabrevane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sabrevane"));
    QApplication::setDesktopFileName(QStringLiteral("sabrevane"));
    // The program lives in its toolbar and tray item; closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // On X11 (XWayland included) the screens come with a capture that leaves our own
    // windows out; anywhere else there are screens but no capture.
    std::unique_ptr<ScreenSource> screens;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        screens = std::make_unique<X11ScreenSource>();
    else
        screens = std::make_unique<QtScreenSource>();
    ScreenSource::setShared(screens.get());

    // The translator belongs to the main thread: its network waits are co_awaits that
    // let other translations and the interface run meanwhile.
    Translator translator;

    Engine engine(translator, &Speaker::shared(), Clock::system());
    Engine::setShared(&engine);
    engine.captureAllowed = [] { return Capturer::hasScreenRecordingPermission(); };
    SubtitleScreen* subScreen = SubtitleScreen::shared();
    engine.setSubtitleScreen(subScreen);
    subScreen->fadeOverlay = [&engine] { fadeOut(engine.subtitle().panel()); };
    subScreen->onStateChange = [&engine] {
        if (engine.onStateChange)
            engine.onStateChange();
    };

    // One instance per session: a plain start while another runs hands over to it. Demo
    // switches always run on their own.
    const QStringList args = argumentList(argc, argv);
    const bool demo = args.contains(QStringLiteral("--uidemo")) || args.contains(QStringLiteral("--subdemo"));
    BusService bus(engine);
    if (!demo) {
        if (bus.claim() == BusService::Claim::TakenByOther) {
            BusService::activateRunningInstance();
            return 0;
        }
        Engine::setBeforeRelaunch([&bus] { bus.release(); });
    }

    AppDelegate delegate(args);
    bus.onActivate = [&delegate] { delegate.popUpMenu(); };
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    QApplication::exec();
    Engine::setBeforeRelaunch(nullptr);
    Engine::setShared(nullptr);
    ScreenSource::setShared(nullptr);
    return 0;
}

} // namespace

int sabrevaneMain(int argc, char** argv)
{
    ensureOpenMpLimit(argv);

    // Touch the process-wide tables before any argument is looked at.
    (void)hotKeyActions();
    (void)hotKeyRefs();

    const QStringList args = argumentList(argc, argv);
    const RunMode mode = selectRunMode(args, pictureLoads);
    if (mode.isDiagnostic())
        return runDiagnosticProcess(argc, argv, mode);
    return runDesktop(argc, argv);
}
