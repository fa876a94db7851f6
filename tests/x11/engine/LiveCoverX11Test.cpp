// Live subtitles over a game whose own English line sits where the overlay goes: the Thai
// glass hides the English end to end, and the live loop keeps reading the game's line
// through it, because our windows are never in the capture.
#include "Coro.h"
#include "Geometry.h"
#include "LiveRig.h"
#include "OtherWindow.h"
#include "Panel.h"
#include "Settings.h"
#include "SubtitleWindow.h"
#include "TestEnv.h"
#include "TextTools.h"
#include "X11EngineFixture.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QString kEnglish = QStringLiteral("Keep your head down, cops are everywhere tonight");
const QString kThai = QStringLiteral("ก้มหน้าไว้");

QString shotPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The brightest grey in a part of a screenshot.
int brightest(const QImage& shot, const QRect& area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qGray(shot.pixel(x, y)));
    return most;
}

class LiveCoverX11Test : public X11EngineFixture {
protected:
    void SetUp() override
    {
        X11EngineFixture::SetUp();
        translator.answer = kThai;
        engine->subtitleOn = true; // live mode without its timer: the test ticks
    }

    void tick() { ASSERT_TRUE(runCoroVoid(engine->subtitleTick(), 30000)); }

    OtherWindow game;
};

} // namespace

TEST_F(LiveCoverX11Test, TheThaiHidesTheWholeEnglishLineAndTheNextTickStillReadsIt)
{
    // The game: a dark scene over the lower part of the screen, its subtitle in white
    // outlined text across most of the width near the bottom, where the overlay appears.
    ASSERT_TRUE(game.start(QRect(0, 600, 1920, 480), kEnglish, QStringLiteral("subtitle")));
    tick();
    tick();
    ASSERT_EQ(translator.calls.size(), 1) << engine->lastRead().toStdString();
    ASSERT_TRUE(sameLine(translator.calls.first(), kEnglish)) << translator.calls.first().toStdString();
    ASSERT_TRUE(waitUntil([this] { return engine->currentText() == kThai; }, 10000));
    const std::optional<QRectF> line = engine->lineBox();
    ASSERT_TRUE(line);
    const QRect lineQt = flippedToQt(*line, screens.primaryHeight()).toAlignedRect();
    // The live loop put the glass over the line it read.
    EXPECT_TRUE(engine->subtitle().panel()->geometry().contains(lineQt.adjusted(-4, -4, 4, 4)));
    // The ends of the English line, beside where the Thai text stands.
    const QRect text(engine->subtitle().text()->mapToGlobal(QPoint(0, 0)), engine->subtitle().text()->size());
    ASSERT_GT(text.left() - lineQt.left(), 100) << "the English line is not longer than the Thai one";
    const QRect leftEnd(QPoint(lineQt.left() + 2, lineQt.top() + 2), QPoint(text.left() - 10, lineQt.bottom() - 2));
    const QRect rightEnd(QPoint(text.right() + 10, lineQt.top() + 2), QPoint(lineQt.right() - 2, lineQt.bottom() - 2));

    // Control: without the overlay the ends show the game's white letters.
    engine->subtitle().panel()->hide();
    ASSERT_TRUE(waitForStillScreen());
    const QString bare = shotPath(QStringLiteral("live-cover-none.png"));
    ASSERT_TRUE(LiveRig::screenshot(bare));
    EXPECT_GT(brightest(QImage(bare), leftEnd), 200);
    EXPECT_GT(brightest(QImage(bare), rightEnd), 200);

    // At the default strength the English only shows faintly; at full strength it is gone.
    for (const double opacity : {0.7, 1.0}) {
        SCOPED_TRACE(opacity);
        Settings::setOpacity(opacity);
        engine->subtitle().show(kThai, line);
        const QRect glass = engine->subtitle().panel()->geometry();
        EXPECT_TRUE(glass.contains(lineQt.adjusted(-4, -4, 4, 4))) << "glass does not cover the line";
        ASSERT_TRUE(waitForStillScreen());
        const QString path = shotPath(QStringLiteral("live-cover-%1.png").arg(opacity, 0, 'f', 1));
        ASSERT_TRUE(LiveRig::screenshot(path));
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        const int limit = opacity < 1.0 ? 80 : 12;
        EXPECT_LT(brightest(shot, leftEnd), limit);
        EXPECT_LT(brightest(shot, rightEnd), limit);
        // The Thai itself is bright.
        EXPECT_GT(brightest(shot, text), 200);

        // The next tick reads the game's line, not the Thai over it, and sends nothing new.
        tick();
        EXPECT_TRUE(sameLine(engine->lastRead(), kEnglish)) << engine->lastRead().toStdString();
        EXPECT_EQ(translator.calls.size(), 1);
    }
}
