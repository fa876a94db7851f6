// The region modes over a virtual screen showing painted pages, read by the real
// recognizer: a region translated once, a watched region, balloons painted over, and the
// band chooser.
#include "Coro.h"
#include "EngineFixture.h"

#include "ComicOverlay.h"
#include "Geometry.h"
#include "PillButton.h"
#include "RegionBorder.h"
#include "RegionSelector.h"
#include "SelectView.h"
#include "TextCard.h"
#include "WrapLabel.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

namespace {

const QString kReading = QStringLiteral("กำลังอ่าน…");
const QString kNoText = QStringLiteral("ไม่พบข้อความในกรอบนี้");
const QString kFailed = QStringLiteral("แปลไม่สำเร็จ (เช็กอินเทอร์เน็ต)");

// Where the tests put their text (flipped global coordinates on the 1920 × 1080 screen).
const QRectF kRegion(300, 600, 900, 120);

QString thaiFor(const QString& text) { return QStringLiteral("แปล: ") + text; }

class EngineRegionsTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Translations come back at once, except for texts the test marks as failing.
        translator.autoAnswer = [this](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
            if (holdAnswers)
                return std::nullopt;
            if (failing.contains(c.text))
                return FakeTranslator::Answer{{}, std::nullopt};
            return FakeTranslator::Answer{{}, thaiFor(c.text)};
        };
        QObject::connect(engine.get(), &Engine::stateChanged, [this] { ++stateChanges; });
    }

    // A light page with black text, each text at its rectangle (flipped coordinates).
    void showPage(const QList<QPair<QRectF, QString>>& texts, bool balloons = false)
    {
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(236, 236, 230));
        QPainter p(&screen);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("Noto Sans"));
        font.setPixelSize(36);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        for (const auto& [rect, text] : texts) {
            const QRectF qt = flippedToQt(rect, 1080);
            if (balloons) {
                p.setPen(QPen(Qt::black, 3));
                p.setBrush(Qt::white);
                p.drawEllipse(qt.adjusted(-40, -30, 40, 30));
            }
            p.setPen(Qt::black);
            p.drawText(qt, Qt::AlignCenter | Qt::TextWordWrap, text);
        }
        p.end();
        screens.setPicture(QStringLiteral("HDMI-1"), screen);
    }
    void showText(const QString& text) { showPage({{kRegion.adjusted(20, 20, -20, -20), text}}); }

    // One pin or comic tick of our own, after any tick the timer started has ended.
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

    // Drags `rect` (flipped) on the selection of the primary screen, as a user would.
    void dragOnSelection(const QRectF& rect)
    {
        ASSERT_TRUE(engine->regionSelector().active());
        SelectView* view = engine->regionSelector().views().first();
        const QRectF qt = flippedToQt(rect, 1080);
        QTest::mousePress(view, Qt::LeftButton, {}, qt.topLeft().toPoint());
        QTest::mouseMove(view, qt.center().toPoint());
        QTest::mouseMove(view, qt.bottomRight().toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, {}, qt.bottomRight().toPoint());
    }
    void cancelSelection()
    {
        ASSERT_TRUE(engine->regionSelector().active());
        QTest::keyClick(engine->regionSelector().views().first(), Qt::Key_Escape);
    }

    QStringList sent() const
    {
        QStringList out;
        for (const auto& c : translator.calls)
            out.append(c->text);
        return out;
    }

    bool holdAnswers = false;
    QStringList failing;
    int stateChanges = 0;
};

} // namespace

TEST_F(EngineRegionsTest, OneShotShowsTheTranslationNextToTheRegion)
{
    const QString text = QStringLiteral("Where did you hide the money");
    struct Case {
        const char* name;
        QString onScreen;
        bool translatorFails;
        QString th;
        QString original;
    };
    const QList<Case> cases{
        {"English text", text, false, thaiFor(text), text},
        {"no text in the region", QString(), false, kNoText, QString()},
        {"the translator fails", text, true, kFailed, text},
    };
    Settings::setSpeak(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failing = c.translatorFails ? QStringList{text} : QStringList{};
        translator.calls.clear();
        synth->spoken.clear();
        showText(c.onScreen);
        QCoro::Task<> once = engine->doOnce(kRegion);
        // The card is there at once, reading.
        EXPECT_EQ(engine->oneShotCard().th()->text(), kReading);
        EXPECT_TRUE(engine->oneShotCard().panel()->isVisible());
        ASSERT_TRUE(runCoroVoid(std::move(once), 30000));

        TextCard& card = engine->oneShotCard();
        EXPECT_EQ(card.th()->text(), c.th);
        EXPECT_EQ(card.orig()->text(), c.original);
        // Below the region, from its left edge.
        EXPECT_EQ(card.frame().topLeft(), QPointF(kRegion.x(), kRegion.y() - 10 - card.frame().height()));
        if (!c.onScreen.isEmpty()) {
            ASSERT_EQ(translator.calls.size(), 1);
            EXPECT_TRUE(translator.calls.first()->ai);
        }
        // What the card shows is spoken, the failure text included; "no text" is not.
        EXPECT_EQ(synth->spoken, c.onScreen.isEmpty() ? QStringList{} : QStringList{c.th});
    }
}

TEST_F(EngineRegionsTest, OneShotThroughTheSelectionAndItsCancel)
{
    const QString text = QStringLiteral("Meet me at the lighthouse");
    showText(text);
    const int reported = engine->regionSelector().completed();
    engine->translateOnce();
    cancelSelection();
    // Nothing happens once the cancelled selection has reported.
    ASSERT_TRUE(waitUntil([&] { return engine->regionSelector().completed() == reported + 1; }));
    EXPECT_FALSE(engine->oneShotCard().panel()->isVisible());
    EXPECT_TRUE(translator.calls.isEmpty());

    engine->translateOnce();
    dragOnSelection(kRegion);
    ASSERT_TRUE(waitUntil([&] { return engine->oneShotCard().th()->text() == thaiFor(text); }, 30000));
    EXPECT_EQ(sent(), QStringList{text});
}

TEST_F(EngineRegionsTest, ANewerOneShotOwnsTheCard)
{
    holdAnswers = true;
    showText(QStringLiteral("First region text"));
    QCoro::Task<> first = engine->doOnce(kRegion);
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 1; }, 30000));
    showText(QStringLiteral("Second region text"));
    QCoro::Task<> second = engine->doOnce(kRegion);
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 2; }, 30000));
    translator.release(1, QStringLiteral("ที่สอง"));
    ASSERT_TRUE(runCoroVoid(std::move(second)));
    translator.release(0, QStringLiteral("ที่หนึ่ง"));
    ASSERT_TRUE(runCoroVoid(std::move(first)));
    EXPECT_EQ(engine->oneShotCard().th()->text(), QStringLiteral("ที่สอง"));
}

TEST_F(EngineRegionsTest, PinFollowsTheTextAndSpeaksOnlyTranslations)
{
    Settings::setSpeak(true);
    const QString first = QStringLiteral("The bridge is closed tonight");
    const QString second = QStringLiteral("Take the ferry across the bay");
    const QString broken = QStringLiteral("Nobody answers the radio now");
    showText(first);
    engine->startPin(kRegion);
    EXPECT_EQ(engine->pinRect, kRegion);
    EXPECT_EQ(stateChanges, 1);
    EXPECT_TRUE(engine->pinBorder().panel()->isVisible());
    EXPECT_EQ(engine->pinBorder().frame(), kRegion.adjusted(-6, -6, 6, 6));
    EXPECT_EQ(engine->pinCard().th()->text(), kReading);
    ASSERT_TRUE(waitUntil([&] { return engine->pinCard().th()->text() == thaiFor(first); }, 30000));
    EXPECT_EQ(engine->pinCard().orig()->text(), first);
    EXPECT_EQ(synth->spoken, QStringList{thaiFor(first)});
    const QPointF topLeft = engine->pinCard().frame().topLeft() + QPointF(0, engine->pinCard().frame().height());

    // The same text with a small difference is still the same text.
    showText(first + QStringLiteral("."));
    pinTick();
    EXPECT_EQ(sent(), QStringList{first});

    // New text: a new translation, in the card where it is.
    showText(second);
    pinTick();
    EXPECT_EQ(sent(), (QStringList{first, second}));
    EXPECT_EQ(engine->pinCard().th()->text(), thaiFor(second));
    const QRectF f = engine->pinCard().frame();
    EXPECT_EQ(f.topLeft() + QPointF(0, f.height()), topLeft);
    EXPECT_EQ(synth->spoken, (QStringList{thaiFor(first), thaiFor(second)}));

    // A failed translation changes nothing, is not spoken and not asked again while the
    // text stays.
    failing = {broken};
    showText(broken);
    pinTick();
    pinTick();
    EXPECT_EQ(sent(), (QStringList{first, second, broken}));
    EXPECT_EQ(engine->pinCard().th()->text(), thaiFor(second));
    EXPECT_EQ(synth->spoken.size(), 2);

    // An empty region keeps what the card shows.
    showText(QString());
    pinTick();
    EXPECT_EQ(engine->pinCard().th()->text(), thaiFor(second));
}

TEST_F(EngineRegionsTest, ThePinCardsCloseButtonStopsPinMode)
{
    showText(QStringLiteral("The bridge is closed tonight"));
    engine->startPin(kRegion);
    ASSERT_TRUE(waitUntil([this] { return !engine->pinBusy() && !translator.calls.isEmpty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(engine->pinCard().panel()));
    QTest::mouseClick(engine->pinCard().closeButton(), Qt::LeftButton);
    EXPECT_FALSE(engine->pinRect.has_value());
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(waitUntil(
        [this] { return !engine->pinCard().panel()->isVisible() && !engine->pinBorder().panel()->isVisible(); }));
    // Its timer is gone too: no further reads.
    const qsizetype calls = translator.calls.size();
    showText(QStringLiteral("Take the ferry across the bay"));
    pinTick();
    EXPECT_EQ(translator.calls.size(), calls);
}

TEST_F(EngineRegionsTest, StoppingPinWhileATranslationRunsShowsNothingLate)
{
    Settings::setSpeak(true);
    holdAnswers = true;
    showText(QStringLiteral("The bridge is closed tonight"));
    engine->startPin(kRegion);
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 1; }, 30000));
    engine->stopPin();
    translator.release(0, QStringLiteral("สะพานปิดคืนนี้"));
    ASSERT_TRUE(waitUntil([this] { return !engine->pinBusy(); }));
    EXPECT_EQ(engine->pinCard().th()->text(), kReading);
    EXPECT_TRUE(synth->spoken.isEmpty());
    EXPECT_TRUE(waitUntil([this] { return !engine->pinCard().panel()->isVisible(); }));

    // Toggling while it is on stops it as well, without asking for a region.
    showText(QStringLiteral("Take the ferry across the bay"));
    holdAnswers = false;
    engine->startPin(kRegion);
    engine->togglePin();
    EXPECT_FALSE(engine->pinRect.has_value());
    EXPECT_FALSE(engine->regionSelector().active());
}

TEST_F(EngineRegionsTest, ComicPaintsEveryBalloonThatWasTranslated)
{
    const QRectF region(200, 100, 1300, 800);
    const QList<QPair<QRectF, QString>> balloons{
        {QRectF(320, 700, 420, 80), QStringLiteral("Where are you going?")},
        {QRectF(1000, 480, 380, 80), QStringLiteral("Stay right there!")},
        {QRectF(360, 200, 420, 80), QStringLiteral("I will be back soon.")},
    };
    showPage(balloons, true);
    failing = {QStringLiteral("Stay right there!")};
    engine->startComic(region);
    EXPECT_EQ(stateChanges, 1);
    EXPECT_TRUE(engine->comicBorder().panel()->isVisible());
    ASSERT_TRUE(waitUntil([this] { return engine->comic().panel()->isVisible(); }, 30000));

    // One request per balloon, with the free engine; the one that failed is not painted.
    ASSERT_EQ(translator.calls.size(), 3);
    for (const auto& c : translator.calls)
        EXPECT_FALSE(c->ai);
    QStringList texts = sent();
    texts.sort();
    QStringList expected{balloons[0].second, balloons[1].second, balloons[2].second};
    expected.sort();
    EXPECT_EQ(texts, expected);
    const QList<WrapLabel*> labels = engine->comic().labels();
    ASSERT_EQ(labels.size(), 2);
    const QRect panel = engine->comic().panel()->geometry();
    for (const QPair<QRectF, QString>& balloon : {balloons[0], balloons[2]}) {
        SCOPED_TRACE(balloon.second.toStdString());
        const auto label = std::find_if(
            labels.begin(), labels.end(), [&](const WrapLabel* l) { return l->text() == thaiFor(balloon.second); });
        ASSERT_NE(label, labels.end());
        // Over its balloon's text: the label covers the middle of the painted line.
        const QRect onScreen = (*label)->geometry().translated(panel.topLeft());
        const QRectF text = flippedToQt(balloon.first, 1080);
        EXPECT_TRUE(onScreen.contains(text.center().toPoint())) << onScreen.x() << "," << onScreen.y();
        EXPECT_LT(onScreen.width(), text.width() + 60);
    }

    // The same page again: nothing is asked again.
    comicTick();
    EXPECT_EQ(translator.calls.size(), 3);

    // The text goes: the overlay is hidden once; later empty reads leave it alone.
    showPage({});
    comicTick();
    EXPECT_FALSE(engine->comic().panel()->isVisible());
    EXPECT_TRUE(engine->comicLast().isEmpty());
    engine->comic().show(region, {{QStringLiteral("ทดสอบ"), QRectF(0.1, 0.1, 0.2, 0.1)}});
    comicTick();
    EXPECT_TRUE(engine->comic().panel()->isVisible());

    engine->toggleComic();
    EXPECT_FALSE(engine->comicRect.has_value());
    EXPECT_FALSE(engine->comic().panel()->isVisible());
    EXPECT_EQ(stateChanges, 2);
}

TEST_F(EngineRegionsTest, StoppingComicWhileItTranslatesPaintsNothing)
{
    holdAnswers = true;
    showPage({{QRectF(320, 700, 420, 80), QStringLiteral("Where are you going?")}}, true);
    engine->startComic(QRectF(200, 100, 1300, 800));
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 1; }, 30000));
    engine->stopComic();
    translator.release(0, QStringLiteral("ไปไหน"));
    ASSERT_TRUE(waitUntil([this] { return !engine->comicBusy(); }));
    EXPECT_FALSE(engine->comic().panel()->isVisible());
}

TEST_F(EngineRegionsTest, ChoosingABandStoresItAndFlashesItsOutline)
{
    const QRectF band(200, 40, 1500, 260);
    const std::optional<QRectF> before = Settings::band();

    // A cancelled choice changes nothing.
    const int reported = engine->regionSelector().completed();
    engine->chooseBand();
    cancelSelection();
    ASSERT_TRUE(waitUntil([&] { return engine->regionSelector().completed() == reported + 1; }));
    EXPECT_EQ(Settings::band(), before);
    EXPECT_FALSE(engine->bandBorder().panel()->isVisible());

    // The live loop has a line; the new band makes it judge afresh.
    engine->subtitleOn = true;
    showPage({{QRectF(400, 100, 1100, 80), QStringLiteral("Where did you hide the money")}});
    ASSERT_TRUE(runCoroVoid(engine->subtitleTick(), 30000));
    ASSERT_FALSE(engine->lastRead().isEmpty());

    // Timed from before the drag: the outline can only be gone later than 1.2 s after it.
    QElapsedTimer shownFor;
    shownFor.start();
    engine->chooseBand();
    dragOnSelection(band);
    ASSERT_TRUE(waitUntil([this] { return engine->bandBorder().panel()->isVisible(); }));
    EXPECT_EQ(Settings::band(), band);
    EXPECT_TRUE(engine->lastRead().isEmpty());
    EXPECT_TRUE(engine->lastShown().isEmpty());
    EXPECT_EQ(engine->bandBorder().frame(), band.adjusted(-6, -6, 6, 6));
    EXPECT_TRUE(waitUntil([this] { return !engine->bandBorder().panel()->isVisible(); }, 5000));
    // 1.2 s of outline, then the fade: never gone early.
    EXPECT_GE(shownFor.elapsed(), 1200);
}
