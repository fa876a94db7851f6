// The live loop over a virtual screen showing painted subtitle frames, read by the real
// recognizer: when a line counts as settled, when the overlay goes, what is ignored.
#include "Coro.h"
#include "EngineFixture.h"

#include "SubtitlePictures.h"

#include <QPainter>
#include <QTest>

namespace {

const QString kLine = QStringLiteral("Where did you hide the money");

class EngineLiveTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Translations come back at once.
        translator.autoAnswer = [](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
            return FakeTranslator::Answer{{}, QStringLiteral("แปล: ") + c.text};
        };
        // Live mode without its timer: each test ticks by hand.
        engine->subtitleOn = true;
    }

    // A frame with the scene panning behind the subtitle: dim bars that move sideways by
    // offset pixels, as the stand-in game draws them.
    void showPanningFrame(const QStringList& rows, int offset)
    {
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(22, 26, 38));
        QPainter p(&screen);
        for (int x = -400 + offset % 400; x < screen.width(); x += 80)
            p.fillRect(QRect(x, 0, 36, screen.height()), QColor(34, 40, 58));
        paintSubtitleRows(p, rows);
        p.end();
        screens.setPicture(QStringLiteral("HDMI-1"), screen);
    }

    QStringList sent() const
    {
        QStringList out;
        for (const auto& c : translator.calls)
            out.append(c->text);
        return out;
    }
};

TEST_F(EngineLiveTest, ALineReadTwiceIsSentOnTheSecondTick)
{
    showFrame({kLine});
    tick();
    EXPECT_EQ(engine->lastRead(), kLine);
    EXPECT_TRUE(sent().isEmpty());
    tick();
    EXPECT_EQ(sent(), QStringList{kLine});
    EXPECT_EQ(engine->lastShown(), kLine);
    ASSERT_TRUE(waitUntil([this] { return engine->currentText() == QStringLiteral("แปล: ") + kLine; }));
    // The same line held on screen is not sent again.
    tick();
    tick();
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(EngineLiveTest, TheTimerTicksOnItsOwn)
{
    showFrame({kLine});
    engine->subtitleOn = false;
    engine->startSubtitle();
    ASSERT_TRUE(waitUntil([this] { return !sent().isEmpty(); }, 20000));
    EXPECT_EQ(sent(), QStringList{kLine});
    engine->stopSubtitle();
    EXPECT_FALSE(engine->subtitleOn);
}

TEST_F(EngineLiveTest, AFinishedSentenceIsSentOnItsFirstRead)
{
    struct Case {
        QString text;
        bool sentAtOnce;
    };
    const QList<Case> cases{
        {QStringLiteral("Are you coming with us?"), true}, {QStringLiteral("Get down, now!"), true},
        {QStringLiteral("I was thinking..."), false}, // three full stops never end a sentence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        engine->resetReads();
        translator.calls.clear();
        showFrame({c.text});
        tick();
        EXPECT_EQ(engine->lastRead(), c.text);
        EXPECT_EQ(sent(), c.sentAtOnce ? QStringList{c.text} : QStringList{});
    }
}

TEST(EndsSentence, Table)
{
    struct Case {
        QString text;
        bool ends;
    };
    const QList<Case> cases{
        {QStringLiteral("Are you sure?"), true},
        {QStringLiteral("Get out!"), true},
        {QStringLiteral("He left."), true},
        {QStringLiteral("He said \u201CStop here.\u201D "), true}, // curly quote and a space after the stop
        {QStringLiteral("\"Wait for me.\" "), true},
        {QStringLiteral("Hello?\u2019)"), true},
        {QStringLiteral("Fine."), false}, // five characters
        {QStringLiteral("Fine.\u201D  "), false}, // five once trimmed
        {QStringLiteral("Really"), false},
        {QStringLiteral("I was thinking..."), false},
        {QStringLiteral("Well...\u201D"), false},
        {QStringLiteral("I was thinking\u2026"), true},
        {QStringLiteral("Hmm\u2026"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::endsSentence(c.text), c.ends) << c.text.toStdString();
}

TEST_F(EngineLiveTest, TypewriterTextIsSentOnceTheSettleTimeHasPassed)
{
    const QStringList growing{
        QStringLiteral("We should"),
        QStringLiteral("We should go back"),
        QStringLiteral("We should go back to the"),
        QStringLiteral("We should go back to the car now"),
        QStringLiteral("We should go back to the car now before"),
        QStringLiteral("We should go back to the car now before they come"),
    };
    struct Case {
        const char* content;
        QList<int> tickTimes; // milliseconds after the first read; the last one sends
    };
    for (const Case& c : {Case{"game", {0, 400, 800, 1199, 1200}}, Case{"general", {0, 400, 799, 800}}}) {
        SCOPED_TRACE(c.content);
        Settings::setContent(QString::fromLatin1(c.content));
        engine->resetReads();
        translator.calls.clear();
        const QDateTime start = clock.now();
        for (qsizetype i = 0; i < c.tickTimes.size(); ++i) {
            const int at = c.tickTimes.at(i);
            clock.set(start.addMSecs(at));
            showFrame({growing.at(i)});
            tick();
            ASSERT_EQ(engine->lastRead(), growing.at(i)) << engine->lastRead().toStdString();
            const bool last = i == c.tickTimes.size() - 1;
            ASSERT_EQ(sent(), last ? QStringList{growing.at(i)} : QStringList{}) << "at " << at << " ms";
        }
        clock.advance(1);
    }
}

TEST_F(EngineLiveTest, FiveEmptyReadsHideTheOverlayAndForgetTheLine)
{
    showFrame({kLine});
    tick();
    tick();
    ASSERT_TRUE(waitUntil([this] { return overlayVisible(); }));

    showFrame({});
    for (int i = 1; i <= 4; ++i) {
        tick();
        EXPECT_EQ(engine->emptyReads(), i) << engine->lastRead().toStdString();
    }
    EXPECT_EQ(engine->lastRead(), QString());
    EXPECT_EQ(engine->lastShown(), kLine);
    EXPECT_TRUE(overlayVisible());
    EXPECT_FALSE(overlayFadingOut());

    tick();
    EXPECT_EQ(engine->emptyReads(), 5);
    EXPECT_EQ(engine->lastShown(), QString());
    EXPECT_EQ(engine->currentText(), QString());
    EXPECT_TRUE(waitUntil([this] { return !overlayVisible(); }));

    // The same line coming back is a new line again.
    showFrame({kLine});
    tick();
    tick();
    EXPECT_EQ(sent(), (QStringList{kLine, kLine}));
}

TEST_F(EngineLiveTest, AJunkReadResetsOnlyTheEmptyCount)
{
    const QString junk = QStringLiteral("LV 5");
    showFrame({kLine});
    tick();
    showFrame({junk});
    tick();
    EXPECT_EQ(engine->lastRead(), kLine);
    EXPECT_TRUE(sent().isEmpty());
    // The line read again still counts as read twice in a row.
    showFrame({kLine});
    tick();
    EXPECT_EQ(sent(), QStringList{kLine});
    ASSERT_TRUE(waitUntil([this] { return overlayVisible(); }));

    showFrame({});
    for (int i = 0; i < 4; ++i)
        tick();
    ASSERT_EQ(engine->emptyReads(), 4);
    showFrame({junk});
    tick();
    EXPECT_EQ(engine->emptyReads(), 0);
    EXPECT_EQ(engine->lastRead(), QString());
    EXPECT_EQ(engine->lastShown(), kLine);
    // So the next empty read is the first again and the overlay stays.
    showFrame({});
    tick();
    EXPECT_EQ(engine->emptyReads(), 1);
    EXPECT_TRUE(overlayVisible());
    EXPECT_FALSE(overlayFadingOut());
}

TEST_F(EngineLiveTest, StoppingWhileATranslationRunsShowsNothingLate)
{
    translator.autoAnswer = nullptr;
    showFrame({kLine});
    tick();
    tick();
    ASSERT_EQ(sent(), QStringList{kLine});
    engine->stopSubtitle();
    translator.release(0, QStringLiteral("คุณซ่อนเงินไว้ที่ไหน"));
    // Once the request is over nothing can show it any more.
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(overlayVisible());
    EXPECT_EQ(engine->currentText(), QString());
    EXPECT_EQ(logRecords().size(), 1);
}

TEST_F(EngineLiveTest, TheDefaultBandIsTheLowestThirdOfTheTargetScreenInsetAtTheSides)
{
    const QRectF band = engine->defaultBand();
    EXPECT_DOUBLE_EQ(band.x(), 153.6);
    EXPECT_DOUBLE_EQ(band.y(), 0);
    EXPECT_DOUBLE_EQ(band.width(), 1612.8);
    EXPECT_DOUBLE_EQ(band.height(), 345.6);

    // A tick without a stored band reads exactly that strip of the screen.
    tick();
    ASSERT_EQ(screens.grabs().size(), 1);
    const QRect grabbed = screens.grabs().at(0).rect;
    EXPECT_NEAR(grabbed.x(), 153.6, 1);
    EXPECT_NEAR(grabbed.y(), 1080 - 345.6, 1);
    EXPECT_NEAR(grabbed.y() + grabbed.height(), 1080, 1);
    EXPECT_NEAR(grabbed.width(), 1612.8, 1);

    // On another chosen screen the band follows it.
    Screen& second = screens.add(QStringLiteral("DP-2"), QRectF(1920, 200, 1280, 720));
    Settings::setScreenID(second.id);
    const QRectF other = engine->defaultBand();
    EXPECT_DOUBLE_EQ(other.x(), 1920 + 0.08 * 1280);
    EXPECT_DOUBLE_EQ(other.y(), 200);
    EXPECT_DOUBLE_EQ(other.width(), 0.84 * 1280);
    EXPECT_DOUBLE_EQ(other.height(), 0.32 * 720);
}

TEST_F(EngineLiveTest, TheCameraSourceReadsTheBoxOfTheNewestFrame)
{
    Settings::setSource(QStringLiteral("camera"));
    Settings::setCamBox(QRectF(0.3, 0.3, 0.01, 0.2)); // too narrow: the default box is read
    QList<QRectF> boxes;
    std::optional<QImage> frame;
    bool running = false;
    int starts = 0;
    engine->cameraRunning = [&] { return running; };
    engine->cameraStart = [&]() -> QCoro::Task<> {
        ++starts;
        co_return;
    };
    engine->cameraSnapshot = [&](QRectF box) {
        boxes.append(box);
        return frame;
    };

    // No frame yet: the tick ends without counting an empty read.
    tick();
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0), Settings::defaultCamBox());
    EXPECT_EQ(engine->emptyReads(), 0);
    EXPECT_TRUE(screens.grabs().isEmpty());

    running = true;
    frame = SubtitlePictures::band({kLine}, QStringLiteral("en"), QSize(1613, 346));
    tick();
    tick();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(sent(), QStringList{kLine});
    EXPECT_TRUE(screens.grabs().isEmpty());
}

TEST_F(EngineLiveTest, UnchangedPixelsReuseTheLastRecognitionUntilTheLanguageChanges)
{
    showFrame({kLine});
    tick();
    tick();
    EXPECT_EQ(engine->recognitions(), 1);
    EXPECT_EQ(screens.grabs().size(), 2); // the picture is still taken every tick
    // What is sent does not change.
    EXPECT_EQ(sent(), QStringList{kLine});

    Settings::setLang(QStringLiteral("ja"));
    tick();
    EXPECT_EQ(engine->recognitions(), 2);
    Settings::setLang(QStringLiteral("en"));
    tick();
    EXPECT_EQ(engine->recognitions(), 3);
    EXPECT_EQ(engine->lastRead(), kLine);

    // New pixels are read again, the same ones are not.
    showFrame({QStringLiteral("Another line entirely")});
    tick();
    tick();
    EXPECT_EQ(engine->recognitions(), 4);
    EXPECT_EQ(engine->lastRead(), QStringLiteral("Another line entirely"));

    // The same pixels under another band are a new reading too.
    Settings::setBand(QRectF(153, 0, 1613, 346));
    tick();
    EXPECT_EQ(engine->recognitions(), 5);
}

TEST_F(EngineLiveTest, AMovingSceneBehindAStillLineIsNotReadAgain)
{
    showPanningFrame({kLine}, 0);
    tick();
    tick();
    ASSERT_EQ(sent(), QStringList{kLine});
    for (int offset = 7; offset <= 35; offset += 7) {
        showPanningFrame({kLine}, offset);
        tick();
    }
    EXPECT_EQ(engine->recognitions(), 1);
    EXPECT_EQ(screens.grabs().size(), 7);
    EXPECT_EQ(sent(), QStringList{kLine});

    // A new line over the moving scene is read on the tick it appears and sent on the
    // next, as over a still one; so is a line that grows by a word.
    const QString next = QStringLiteral("Another line entirely");
    showPanningFrame({next}, 42);
    tick();
    EXPECT_EQ(engine->recognitions(), 2);
    EXPECT_EQ(engine->lastRead(), next);
    showPanningFrame({next}, 49);
    tick();
    EXPECT_EQ(sent(), (QStringList{kLine, next}));
    const QString longer = next + QStringLiteral(" now");
    showPanningFrame({longer}, 56);
    tick();
    EXPECT_EQ(engine->recognitions(), 3);
    EXPECT_EQ(engine->lastRead(), longer);

    // The line going is an empty read at once.
    showPanningFrame({}, 63);
    tick();
    EXPECT_EQ(engine->recognitions(), 4);
    EXPECT_EQ(engine->emptyReads(), 1);
}

} // namespace
