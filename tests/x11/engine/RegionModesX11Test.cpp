// The region modes on a real X server: another program's window holds English text (or a
// page of speech balloons), the engine reads it through the real capture and recognizer,
// and its card, border and painted labels must never be read back.
#include "Capturer.h"
#include "ComicOverlay.h"
#include "Coro.h"
#include "Engine.h"
#include "Geometry.h"
#include "LiveRig.h"
#include "OtherWindow.h"
#include "Panel.h"
#include "Recognizer.h"
#include "RegionSelector.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TextCard.h"
#include "TextTools.h"
#include "WaitUntil.h"
#include "WrapLabel.h"
#include "X11EngineFixture.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

void screenshot(const QString& name)
{
    QProcess::execute(
        QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), shotsDir() + name});
}

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

const QString kLine = QStringLiteral("Where did you hide the money");

// Like waitForStillScreen, for one area: the marching border around a watched region
// never stops moving.
bool waitForStillArea(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage last = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int stillFor = 0;
    return waitUntil(
        [&] {
            QTest::qWait(50);
            QImage now = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            stillFor = now == last ? stillFor + 1 : 0;
            last = std::move(now);
            return stillFor >= 4;
        },
        5000);
}

class RegionModesX11Test : public X11EngineFixture {
protected:
    QRectF flipped(const QRect& qt) const { return qtToFlipped(QRectF(qt), screens.primaryHeight()); }

    // What the engine reads in a region now, rows joined.
    QString readNow(const QRect& qt)
    {
        const std::optional<std::optional<QList<Line>>> lines = runCoro(engine->read(flipped(qt)), 30000);
        if (!lines || !*lines)
            return {};
        return TextTools::join(TextTools::rows(TextTools::clean(**lines)));
    }

    void pinTick()
    {
        ASSERT_TRUE(waitUntil([this] { return !engine->pinBusy(); }, 30000));
        ASSERT_TRUE(runCoroVoid(engine->pinTick(), 30000));
    }
    void comicTick()
    {
        ASSERT_TRUE(waitUntil([this] { return !engine->comicBusy(); }, 30000));
        ASSERT_TRUE(runCoroVoid(engine->comicTick(), 30000));
    }

    OtherWindow other;
};

} // namespace

TEST_F(RegionModesX11Test, OneShotShowsTheCardNextToTheDraggedRegion)
{
    const QRect window(300, 250, 1000, 200);
    ASSERT_TRUE(other.start(window, kLine));

    // Dragged as a user drags it.
    engine->translateOnce();
    ASSERT_EQ(engine->regionSelector().windows().size(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(engine->regionSelector().windows().first()));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("320"), QStringLiteral("270"),
        QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("800"),
        QStringLiteral("350"), QStringLiteral("mousemove"), QStringLiteral("1280"), QStringLiteral("430"),
        QStringLiteral("mouseup"), QStringLiteral("1")}));
    TextCard& card = engine->oneShotCard();
    ASSERT_TRUE(waitUntil(
        [&] { return !translator.calls.isEmpty() && card.th()->text() == thaiOf(translator.calls.first()); }, 30000));
    EXPECT_TRUE(sameLine(translator.calls.first(), kLine)) << translator.calls.first().toStdString();
    EXPECT_EQ(card.orig()->text(), translator.calls.first());
    // Just below the region, from its left edge.
    EXPECT_EQ(card.panel()->geometry().topLeft(), QPoint(320, 430 + 10));
    ASSERT_TRUE(waitForStillScreen());
    screenshot(QStringLiteral("/oneshot-card.png"));

    // A part of the window without text, and a translator that fails.
    ASSERT_TRUE(runCoroVoid(engine->doOnce(flipped(QRect(320, 260, 400, 40))), 30000));
    EXPECT_EQ(card.th()->text(), QStringLiteral("ไม่พบข้อความในกรอบนี้"));
    translator.failing = true;
    ASSERT_TRUE(runCoroVoid(engine->doOnce(flipped(QRect(320, 270, 960, 160))), 30000));
    EXPECT_EQ(card.th()->text(), QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)"));
}

TEST_F(RegionModesX11Test, ThePinCardAndBorderAreNeverReadBack)
{
    const QRect window(300, 250, 1000, 200);
    const QRect region(320, 270, 960, 160);
    ASSERT_TRUE(other.start(window, kLine));
    engine->startPin(flipped(region));
    TextCard& card = engine->pinCard();
    ASSERT_TRUE(waitUntil(
        [&] { return !translator.calls.isEmpty() && card.th()->text() == thaiOf(translator.calls.first()); }, 30000));
    const QString first = translator.calls.first();

    // The card dragged right over the region, the border around it: the region still
    // reads as the other program shows it, and nothing new is translated.
    card.panel()->move(region.topLeft() + QPoint(40, 20));
    ASSERT_TRUE(card.frame().intersects(flipped(region)));
    ASSERT_TRUE(waitForStillArea(card.panel()->geometry()));
    screenshot(QStringLiteral("/pin-card-over-region.png"));
    EXPECT_TRUE(sameLine(readNow(region), kLine)) << readNow(region).toStdString();
    pinTick();
    pinTick();
    EXPECT_EQ(translator.calls, QStringList{first});
    EXPECT_EQ(engine->pinLast(), first);

    // New text under the card: the card follows it, where the user left it.
    const QPoint cardAt = card.panel()->pos();
    const QString second = QStringLiteral("Take the ferry across the bay");
    ASSERT_TRUE(other.setText(second));
    pinTick();
    ASSERT_EQ(translator.calls.size(), 2);
    EXPECT_TRUE(sameLine(translator.calls.last(), second)) << translator.calls.last().toStdString();
    EXPECT_EQ(card.th()->text(), thaiOf(translator.calls.last()));
    EXPECT_EQ(card.panel()->pos().x(), cardAt.x());
}

TEST_F(RegionModesX11Test, ComicPaintsTheBalloonsAndNeverReadsItsLabels)
{
    const QRect window(200, 100, 1400, 850);
    const QStringList balloons{QStringLiteral("Where are you going?"), QStringLiteral("Stay right there!"),
        QStringLiteral("I will be back soon.")};
    // Where the helper paints them, relative to its window.
    const QList<QRectF> places{
        QRectF(0.06, 0.08, 0.42, 0.2), QRectF(0.52, 0.4, 0.42, 0.2), QRectF(0.1, 0.72, 0.42, 0.2)};
    ASSERT_TRUE(other.start(window, balloons.join(QLatin1Char('|')), QStringLiteral("balloons")));
    engine->startComic(flipped(window));
    ASSERT_TRUE(waitUntil([&] { return engine->comic().panel()->isVisible() && !engine->comicBusy(); }, 30000));
    ASSERT_EQ(translator.calls.size(), 3) << translator.calls.join(QStringLiteral(" | ")).toStdString();
    const QList<WrapLabel*> labels = engine->comic().labels();
    ASSERT_EQ(labels.size(), 3);
    ASSERT_TRUE(waitForStillArea(window.adjusted(20, 20, -20, -20)));
    screenshot(QStringLiteral("/comic-labels.png"));

    // Each balloon has a label over its middle, with the translation of its own text.
    const QPoint origin = engine->comic().panel()->geometry().topLeft();
    for (qsizetype i = 0; i < balloons.size(); ++i) {
        SCOPED_TRACE(balloons[i].toStdString());
        const QPointF centre(window.x() + places[i].center().x() * window.width(),
            window.y() + places[i].center().y() * window.height());
        const auto over = std::find_if(labels.begin(), labels.end(),
            [&](WrapLabel* l) { return l->geometry().translated(origin).contains(centre.toPoint()); });
        ASSERT_NE(over, labels.end());
        const auto call = std::find_if(translator.calls.begin(), translator.calls.end(),
            [&](const QString& t) { return sameLine(t, balloons[i]); });
        ASSERT_NE(call, translator.calls.end());
        EXPECT_EQ((*over)->text(), thaiOf(*call));
    }

    // The labels cover the balloons on screen, yet the region reads as before and the
    // next ticks ask for nothing.
    const QString key = engine->comicLast();
    for (const QString& b : balloons)
        EXPECT_TRUE(readNow(window).contains(b.left(10), Qt::CaseInsensitive)) << readNow(window).toStdString();
    comicTick();
    comicTick();
    EXPECT_EQ(translator.calls.size(), 3);
    EXPECT_EQ(engine->comicLast(), key);

    // The page goes blank: the labels go with it.
    ASSERT_TRUE(other.setText(QString()));
    comicTick();
    EXPECT_FALSE(engine->comic().panel()->isVisible());
}
