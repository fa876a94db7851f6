#include "Startup.h"

#include "DesktopApp.h"
#include "DiagnosticRuns.h"
#include "PictureFile.h"
#include "Platform.h"
#include "RunMode.h"
#include "Usage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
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

bool pictureLoads(const QString& path) { return !PictureFile::read(path).isNull(); }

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

// The desktop start needs a display: X11 (XWayland on a Wayland session), or the Wayland
// display itself. Qt's platform plugins would abort without one, advising a reinstall.
// The message says what is missing in Thai, with the reasons in English for searching and
// bug reports.
std::optional<QString> noDisplayMessage()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // A platform chosen on purpose (offscreen, vnc, …) is the chooser's business.
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb"))
        && !platform.startsWith(QLatin1String("wayland")))
        return std::nullopt;
    const QString problem = x11DisplayProblem();
    if (problem.isEmpty())
        return std::nullopt;
    if (isWaylandSession()) {
        const QString wayland = waylandDisplayProblem();
        if (wayland.isEmpty())
            return std::nullopt;
        return QStringLiteral("เปิด Sabrevane ไม่ได้ เพราะไม่พบจอแสดงผล Wayland หรือ X11 (no display found: %1; %2) "
                              "ให้เปิดจากในเซสชันเดสก์ท็อป Wayland หรือ X11 หรือตั้งค่า WAYLAND_DISPLAY (กับ "
                              "XDG_RUNTIME_DIR) หรือ DISPLAY ให้ชี้ไปยังจอที่ใช้อยู่ก่อน")
            .arg(wayland, problem);
    }
    return QStringLiteral("เปิด Sabrevane ไม่ได้ เพราะไม่พบจอแสดงผล X11 (no X11 display found: %1) "
                          "ให้เปิดจากในเซสชันเดสก์ท็อป X11 หรือตั้งค่า DISPLAY ให้ชี้ไปยังจอ X11 ก่อน")
        .arg(problem);
}

int runDesktop(int argc, char** argv)
{
    if (const std::optional<QString> message = noDisplayMessage()) {
        std::fprintf(stderr, "%s\n", message->toUtf8().constData());
        return 1;
    }

    // Window placement and stacking need X11: on a Wayland session the program is an X11
    // client of XWayland where there is one (the screen is still read through the
    // desktop portal), and a native Wayland client where there is none.
    if (isWaylandSession()) {
        const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform.startsWith(QLatin1String("wayland")))
            qputenv("QT_QPA_PLATFORM", x11DisplayProblem().isEmpty() ? "xcb" : "wayland");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sabrevane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sabrevane"));
    QApplication::setDesktopFileName(QStringLiteral("sabrevane"));
    // The program lives in its toolbar and tray item; closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    DesktopApp desktop(argumentList(argc, argv));
    if (!desktop.start())
        return 0;
    return QApplication::exec();
}

} // namespace

int sabrevaneMain(int argc, char** argv)
{
    ensureOpenMpLimit(argv);

    const QStringList args = argumentList(argc, argv);
    const RunMode mode = selectRunMode(args, pictureLoads);
    if (mode.kind == RunMode::Help || mode.kind == RunMode::Version) {
        printItem(mode.kind == RunMode::Help ? usageText() : versionText());
        return 0;
    }
    if (mode.isDiagnostic())
        return runDiagnosticProcess(argc, argv, mode);
    return runDesktop(argc, argv);
}
