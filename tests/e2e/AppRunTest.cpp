// The program as a user starts it: its exit status and output for the command-line
// runs, and a desktop start that stays up quietly. These run on a private X display.
#include "SpecialFiles.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString program() { return TestEnv::binDir() + QStringLiteral("/sabrevane"); }

struct Finished {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// A generous bound: the self-test reads four languages, and the sanitizer build of the
// program is several times slower on a loaded machine.
Finished runToEnd(const QStringList& args, int timeoutMs = 180000,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program(), args);
    Finished f;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "program did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        return f;
    }
    f.exitCode = p.exitCode();
    f.status = p.exitStatus();
    f.out = p.readAllStandardOutput();
    f.err = p.readAllStandardError();
    return f;
}

} // namespace

TEST(AppRuns, DiagnosticRunsExitWithStatusZero)
{
    QTemporaryDir dir;
    const QString notPicture = dir.filePath(QStringLiteral("notes.txt"));
    QFile(notPicture).open(QIODevice::WriteOnly);
    const QString picture = dir.filePath(QStringLiteral("frame.png"));
    QImage img(64, 36, QImage::Format_RGB32);
    img.fill(Qt::black);
    ASSERT_TRUE(img.save(picture));

    const QList<QStringList> runs = {
        {QStringLiteral("--ocrtest")},
        {QStringLiteral("--ocrtest"), notPicture, QStringLiteral("--trtest"), QStringLiteral("word")},
        {QStringLiteral("--selftest")},
        {QStringLiteral("--camsim"), notPicture, QStringLiteral("--selftest")},
        {QStringLiteral("--camsim"), picture},
    };
    for (const QStringList& args : runs) {
        const Finished f = runToEnd(args);
        EXPECT_EQ(f.status, QProcess::NormalExit) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(f.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << "\n" << f.err.toStdString();
    }
    // An empty recognition test prints nothing at all.
    EXPECT_EQ(runToEnd({QStringLiteral("--ocrtest")}).out, QByteArray());
}

TEST(AppRuns, HelpAndVersionPrintAndEndWithoutStartingTheDesktop)
{
    // A display is there: a desktop start would stay up and miss the bound.
    for (const QStringList& args : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("-h")},
             QStringList{QStringLiteral("--subdemo"), QStringLiteral("--help")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Finished f = runToEnd(args, 20000);
        EXPECT_EQ(f.status, QProcess::NormalExit);
        EXPECT_EQ(f.exitCode, 0);
        const QString out = QString::fromUtf8(f.out);
        for (const char* part : {"วิธีใช้", "Usage", "--trtest", "--subdemo", "sabrevane.conf", "ToggleSubtitle"})
            EXPECT_TRUE(out.contains(QString::fromUtf8(part))) << part << "\n" << out.toStdString();
    }
    const Finished v = runToEnd({QStringLiteral("--version")}, 20000);
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^sabrevane \\d+\\.\\d+\\.\\d+\n$"))
                    .match(QString::fromUtf8(v.out))
                    .hasMatch())
        << v.out.toStdString();
}

TEST(AppRuns, ADesktopStartWithoutATrayShowsTheToolbarWhoseCameraButtonOpensTheCameraWindow)
{
    // The private display has no tray host: the toolbar is the program's face.
    QProcess p;
    p.start(program(), {});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray shown;
    // The name, place and size of every visible window of the program.
    const auto look = [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(p.processId())});
        search.waitForFinished();
        shown.clear();
        for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QProcess info;
            info.start(QStringLiteral("xdotool"),
                {QStringLiteral("getwindowname"), QString::fromLatin1(id), QStringLiteral("getwindowgeometry"),
                    QString::fromLatin1(id)});
            info.waitForFinished();
            shown += info.readAllStandardOutput();
        }
        return shown;
    };
    const bool up = waitUntil([&] { return look().contains("Geometry: 300x44"); }, 15000);
    EXPECT_TRUE(up) << shown.toStdString() << p.readAllStandardError().toStdString();
    // Centred at the top of the 1920-pixel screen, 10 pixels down.
    EXPECT_TRUE(shown.contains("Position: 810,10")) << shown.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    if (qEnvironmentVariableIsSet("SABREVANE_SHOTS_DIR")) {
        // Inside the pill, clear of its glowing rim.
        waitForStillScreen(5000, QRect(810 + 24, 10 + 4, 300 - 48, 44 - 8));
        QProcess::execute(QStringLiteral("/usr/bin/import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
                qEnvironmentVariable("SABREVANE_SHOTS_DIR") + QStringLiteral("/e2e-no-tray.png")});
    }

    // A click opens the panel, centred where the pill was; its first quick button is the
    // camera's. The buttons take clicks once the panel stands still.
    const auto click = [](int x, int y) {
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                QStringLiteral("1")});
    };
    click(960, 32);
    ASSERT_TRUE(waitUntil([&] { return look().contains("Geometry: 676x262"); }, 10000)) << shown.toStdString();
    const QByteArray cameraTitle = QStringLiteral("แปลจากกล้อง / การ์ดแคปเจอร์").toUtf8();
    EXPECT_TRUE(waitUntil(
        [&] {
            click(622 + 57, 10 + 213);
            return waitUntil([&] { return look().contains(cameraTitle); }, 1000);
        },
        15000))
        << shown.toStdString();

    p.terminate();
    p.waitForFinished(5000);
    const QByteArray err = p.readAllStandardError();
    EXPECT_FALSE(err.contains("rror")) << err.toStdString();
}

TEST(AppRuns, ASpecialFileNamedAsAPictureIsUnreadableWithoutWaiting)
{
    QTemporaryDir dir;
    Fifo fifo(dir.filePath(QStringLiteral("camera.png")));
    ASSERT_TRUE(fifo.made());
    // Nobody writes to the FIFO: rule 1 finds no picture and the empty recognition test
    // decides, at once.
    const Finished f = runToEnd({QStringLiteral("--camsim"), fifo.path(), QStringLiteral("--ocrtest")}, 20000);
    EXPECT_EQ(f.status, QProcess::NormalExit);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.out, QByteArray());
}

TEST(AppRuns, WithoutADisplayTheDesktopStartSaysWhyInOneLine)
{
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
        bare.remove(QString::fromLatin1(name));
    QProcessEnvironment dead = bare;
    dead.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));
    // A Wayland session whose compositor does not answer (and no XWayland either).
    QTemporaryDir runtime;
    QProcessEnvironment wayland = bare;
    wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    wayland.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const struct {
        const char* name;
        QProcessEnvironment env;
        QString line;
    } cases[] = {
        {"no DISPLAY", bare,
            QStringLiteral("เปิด Sabrevane ไม่ได้ เพราะไม่พบจอแสดงผล X11 (no X11 display found: DISPLAY is not set) "
                           "ให้เปิดจากในเซสชันเดสก์ท็อป X11 หรือตั้งค่า DISPLAY ให้ชี้ไปยังจอ X11 ก่อน")},
        {"a display nobody serves", dead,
            QStringLiteral("เปิด Sabrevane ไม่ได้ เพราะไม่พบจอแสดงผล X11 (no X11 display found: cannot connect to X11 "
                           "display :987) ให้เปิดจากในเซสชันเดสก์ท็อป X11 หรือตั้งค่า DISPLAY ให้ชี้ไปยังจอ X11 ก่อน")},
        {"Wayland without a compositor", wayland,
            QStringLiteral("เปิด Sabrevane ไม่ได้ เพราะไม่พบจอแสดงผล Wayland หรือ X11 (no display found: cannot "
                           "connect to Wayland display wayland-0; DISPLAY is not set) ให้เปิดจากในเซสชันเดสก์ท็อป "
                           "Wayland หรือ X11 หรือตั้งค่า WAYLAND_DISPLAY (กับ XDG_RUNTIME_DIR) หรือ DISPLAY "
                           "ให้ชี้ไปยังจอที่ใช้อยู่ก่อน")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished f = runToEnd({}, 20000, c.env);
        EXPECT_EQ(f.status, QProcess::NormalExit);
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(f.err), c.line + QLatin1Char('\n'));
    }

    // The command-line runs need no display at all.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("tiny.png"));
    QImage one(8, 8, QImage::Format_RGB32);
    one.fill(Qt::white);
    ASSERT_TRUE(one.save(picture));
    const Finished run = runToEnd({QStringLiteral("--ocrtest"), picture}, 60000, bare);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray("tiny.png\n  all: \n  sub: \n"));
}
