// The portal's screen cast against the real xdg-desktop-portal with our stand-in backend
// (tests/portal/with-portal): consent asked once and then restored, refused consent, the
// picture cut from the cast, our windows withdrawn for the frame that is read.
#include "PortalScreenSource.h"
#include "KeyStore.h"
#include "Standin.h"
#include "TestEnv.h"
#include "WaitUntil.h"

#include <QDBusReply>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The stand-in's picture: dark, with a white block at this place of its 640 × 360 screen.
const QRect kMark(400, 200, 120, 60);

void setConsent(bool grant) { ASSERT_TRUE(callStandin(QStringLiteral("SetConsent"), grant).errorName().isEmpty()); }
uint asked() { return QDBusReply<uint>(callStandin(QStringLiteral("Asked"))).value(); }

// The token kept as the program keeps it: a private file in the data folder.
KeyStore tokenStore()
{
    return KeyStore(QStringLiteral("Sabrevane.screencast"), QStringLiteral("screencast.token"), {});
}

PortalScreenSource::Options options(std::function<Withdrawal(const QRect&)> withdraw = {})
{
    return {
        .loadToken = [] { return tokenStore().read(); },
        .saveToken = [](const QString& token) { tokenStore().save(token); },
        .withdrawOwn = std::move(withdraw),
    };
}

bool settled(const PortalScreenSource& source)
{
    return source.state() != PortalScreenSource::State::Idle && source.state() != PortalScreenSource::State::Asking;
}

QImage grabNow(PortalScreenSource& source, const QRect& rect, const QSize& size)
{
    QFuture<QImage> future = source.grab(rect, size);
    if (!waitUntil([&] { return future.isFinished(); }, 10000))
        return {};
    try {
        return future.result();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

TEST(PortalScreenSource, AsksOnceAndIsRestoredOnTheNextStart)
{
    QFile::remove(tokenStore().url());
    setConsent(true);
    const uint before = asked();
    {
        PortalScreenSource first(options());
        first.start();
        ASSERT_TRUE(waitUntil([&] { return settled(first); }, 20000));
        ASSERT_EQ(first.state(), PortalScreenSource::State::Running);
        EXPECT_TRUE(first.canCaptureScreen());
        EXPECT_TRUE(first.accessProblem().isEmpty());
        EXPECT_EQ(asked(), before + 1);
    }
    const QFileInfo token(tokenStore().url());
    ASSERT_TRUE(token.exists());
    EXPECT_EQ(token.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // A user who would now refuse is not asked at all: the kept token speaks for them.
    setConsent(false);
    PortalScreenSource second(options());
    second.start();
    ASSERT_TRUE(waitUntil([&] { return settled(second); }, 20000));
    EXPECT_EQ(second.state(), PortalScreenSource::State::Running);
    EXPECT_EQ(asked(), before + 1);
}

TEST(PortalScreenSource, RefusedConsentIsExplainedInThaiAndCanBeAskedAgain)
{
    QFile::remove(tokenStore().url());
    setConsent(false);
    const uint before = asked();
    PortalScreenSource source(options());
    int told = 0;
    source.onAccessChanged = [&] { ++told; };
    source.start();
    ASSERT_TRUE(waitUntil([&] { return settled(source); }, 20000));
    EXPECT_EQ(source.state(), PortalScreenSource::State::Refused);
    EXPECT_FALSE(source.canCaptureScreen());
    EXPECT_GE(told, 1);
    const AccessProblem problem = source.accessProblem();
    EXPECT_EQ(problem.status, QStringLiteral("ไม่ได้รับสิทธิ์แชร์จอ"));
    EXPECT_TRUE(problem.message.startsWith(QStringLiteral("ไม่ได้รับอนุญาตให้แชร์หน้าจอ")));
    EXPECT_TRUE(problem.message.contains(QStringLiteral("\"เปิดสิทธิ์บันทึกหน้าจอ…\""))) << problem.message.toStdString();
    EXPECT_FALSE(tokenStore().exists());
    QFuture<QImage> refused = source.grab(QRect(0, 0, 10, 10), QSize(10, 10));
    EXPECT_THROW(refused.waitForFinished(), ScreenCaptureError);

    // The way back the message names: asked again, and this time the user agrees.
    setConsent(true);
    ASSERT_TRUE(source.askAgain());
    ASSERT_TRUE(waitUntil([&] { return source.state() == PortalScreenSource::State::Running; }, 20000));
    EXPECT_TRUE(source.accessProblem().isEmpty());
    EXPECT_EQ(asked(), before + 2);
}

TEST(PortalScreenSource, CutsTheRectangleFromTheNewestFrameWithOurWindowsWithdrawn)
{
    setConsent(true);
    QList<QRect> withdrawn;
    int putBack = 0;
    // What the withdrawn windows showed; by default nothing the screen shows.
    QImage ownPicture;
    PortalScreenSource source(options([&](const QRect& rect) {
        withdrawn.append(rect);
        Withdrawal w{.putBack = [&] { ++putBack; }};
        if (!ownPicture.isNull())
            w.shown.append({rect, ownPicture});
        return w;
    }));
    source.start();
    ASSERT_TRUE(waitUntil([&] { return settled(source); }, 20000));
    ASSERT_EQ(source.state(), PortalScreenSource::State::Running);

    // A band around the mark, enlarged twice as the capturer asks for low bands.
    const QRect band(380, 180, 200, 100);
    const QImage picture = grabNow(source, band, band.size() * 2);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), band.size() * 2);
    const auto at = [&](QPoint screenPoint) { return QColor(picture.pixel((screenPoint - band.topLeft()) * 2)); };
    // Control: the mark is where it should be, and the dark scene around it.
    EXPECT_GT(at(kMark.center()).lightness(), 240);
    EXPECT_LT(at(kMark.topLeft() - QPoint(10, 10)).lightness(), 60);
    EXPECT_LT(at(kMark.bottomRight() + QPoint(10, 10)).lightness(), 60);
    ASSERT_EQ(withdrawn.size(), 1);
    EXPECT_EQ(withdrawn.first(), band);
    EXPECT_EQ(putBack, 1);

    // Beside the cast there is nothing to read.
    EXPECT_TRUE(grabNow(source, QRect(2000, 2000, 50, 50), QSize(50, 50)).isNull());

    // A compositor that has not yet taken our window off its picture: a frame that still
    // shows it is never read, and the window comes back all the same.
    const QImage screen = grabNow(source, band, band.size());
    ASSERT_FALSE(screen.isNull());
    ownPicture = screen.convertToFormat(QImage::Format_ARGB32);
    const int putBackBefore = putBack;
    QFuture<QImage> stale = source.grab(band, band.size());
    ASSERT_TRUE(waitUntil([&] { return stale.isFinished(); }, 10000));
    EXPECT_THROW(stale.waitForFinished(), ScreenCaptureError);
    EXPECT_EQ(putBack, putBackBefore + 1);
    // A window that showed something else (the mark moved) has left the picture.
    ownPicture = QImage(band.size(), QImage::Format_ARGB32);
    ownPicture.fill(QColor(20, 20, 30));
    {
        QPainter p(&ownPicture);
        p.fillRect(QRect(QPoint(0, 0), kMark.size()), Qt::white);
    }
    EXPECT_FALSE(grabNow(source, band, band.size()).isNull());
}

TEST(PortalScreenSource, ASteadyReadingIsReusedUntilTheScreenAroundOurWindowsChanges)
{
    setConsent(true);
    int withdrawals = 0;
    const QRect band(380, 180, 200, 100);
    QRect window(390, 250, 60, 24); // ours, over the band beside the mark
    PortalScreenSource::Options o = options([&](const QRect&) {
        ++withdrawals;
        return Withdrawal{.putBack = [] {}};
    });
    o.ownOver = [&](const QRect&) { return QList<QRect>{window}; };
    o.reuseFor = 1500ms;
    PortalScreenSource source(o);
    source.start();
    ASSERT_TRUE(waitUntil([&] { return settled(source); }, 20000));
    ASSERT_EQ(source.state(), PortalScreenSource::State::Running);

    // The first reading and the one that finds the picture unchanged take our window
    // away; from then on it stays while nothing around it moves.
    const QImage first = grabNow(source, band, band.size());
    const QImage second = grabNow(source, band, band.size());
    ASSERT_EQ(withdrawals, 2);
    ASSERT_EQ(first, second);
    EXPECT_EQ(grabNow(source, band, band.size()), first);
    EXPECT_EQ(grabNow(source, band, band.size()), first);
    EXPECT_EQ(withdrawals, 2);

    // Our window moved: read afresh.
    window.translate(10, 0);
    EXPECT_FALSE(grabNow(source, band, band.size()).isNull());
    EXPECT_EQ(withdrawals, 3);

    // The scene around it changed: read afresh, and what is read is the new scene.
    const quint64 framesBefore = source.frames();
    ASSERT_TRUE(callStandin(QStringLiteral("MoveMark"), 480, 190).errorName().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return source.frames() >= framesBefore + 2; }, 5000));
    const QImage moved = grabNow(source, band, band.size());
    EXPECT_EQ(withdrawals, 4);
    EXPECT_NE(moved, first);
    EXPECT_GT(QColor(moved.pixel(150, 40)).lightness(), 240);

    // However still the screen, what lies under our window is read again before long.
    EXPECT_FALSE(grabNow(source, band, band.size()).isNull());
    const int steadyAt = withdrawals;
    EXPECT_TRUE(waitUntil(
        [&] {
            grabNow(source, band, band.size());
            return withdrawals > steadyAt;
        },
        10000));
}

TEST(PortalScreenSource, SaysInThaiWhenThereIsNoPortalOrNoScreenSharing)
{
    const struct {
        const char* name;
        QString service;
        PortalScreenSource::State state;
        QString status;
    } cases[] = {
        {"no portal on the bus", QStringLiteral("org.sabrevane.NoSuchPortal"), PortalScreenSource::State::NoPortal,
            QStringLiteral("ไม่พบ portal")},
        // A bus name that answers but serves no screen-cast interface of the portal.
        {"a portal without screen sharing", QStringLiteral("org.freedesktop.impl.portal.desktop.sabrevanetest"),
            PortalScreenSource::State::NoScreenCast, QStringLiteral("portal ไม่มีแชร์จอ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortalScreenSource::Options o = options();
        o.service = c.service;
        PortalScreenSource source(o);
        source.start();
        ASSERT_TRUE(waitUntil([&] { return settled(source); }, 20000));
        EXPECT_EQ(source.state(), c.state);
        EXPECT_EQ(source.accessProblem().status, c.status);
        EXPECT_TRUE(source.accessProblem().message.endsWith(QStringLiteral(" แล้วเปิด Sabrevane ใหม่")));
        EXPECT_FALSE(source.canCaptureScreen());
    }
}

TEST(PortalScreenSource, SaysInThaiWhenPipeWireIsMissing)
{
    setConsent(true);
    // The portal runs, PipeWire does not.
    const QStringList pids
        = qEnvironmentVariable("SABREVANE_PIPEWIRE_PIDS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(pids.size(), 2);
    for (const QString& pid : pids)
        QProcess::execute(QStringLiteral("kill"), {pid});
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0");
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(socket); }, 10000));

    PortalScreenSource source(options());
    source.start();
    ASSERT_TRUE(waitUntil([&] { return settled(source); }, 30000));
    EXPECT_EQ(source.state(), PortalScreenSource::State::NoPipeWire);
    EXPECT_EQ(source.accessProblem().status, QStringLiteral("ไม่พบ PipeWire"));
    EXPECT_TRUE(source.accessProblem().message.startsWith(QStringLiteral("ไม่พบ PipeWire")));
}
