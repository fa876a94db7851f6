// Real Tesseract on subtitles painted at test time: what game subtitles look like
// (light text with an outline over a busy scene), in every source language, read with
// the language's code and with automatic detection.
#include "Coro.h"
#include "OCR.h"
#include "Recognizer.h"
#include "SubtitlePictures.h"
#include "TextTools.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The order matters: lines are cleaned first, then grouped into rows, then joined, and the boxes
// are lost on the way. A mismatch in a comparison made through this helper can therefore come from
// TextTools as well as from recognition.
QString allText(const QList<Line>& lines) { return TextTools::join(TextTools::rows(TextTools::clean(lines))); }

class OcrRead : public ::testing::Test {
protected:
    // Blocks the calling thread for up to 60 seconds. A timeout and a picture without text both
    // come back as an empty list, so a test that has to tell them apart calls runCoro itself and
    // looks at the optional, as the noise check does.
    QList<Line> read(const QImage& image, const QString& lang)
    {
        return runCoro(recognizer.recognize(image, lang), 60000).value_or(QList<Line>{});
    }

    // GoogleTest builds a new fixture object for each test, so readings inside one test share this
    // recognizer and separate tests do not.
    Recognizer recognizer;
};

} // namespace

TEST_F(OcrRead, EnglishSubtitleOverABusySceneWithAHudLabel)
{
    const QString subtitle = QStringLiteral("Keep your head down and drive. Cops are everywhere tonight.");
    const QImage band
        = SubtitlePictures::band({subtitle}, QStringLiteral("en"), QSize(1613, 346), QStringLiteral("AMMO 30"));
    const QList<Line> lines = read(band, QStringLiteral("en"));
    ASSERT_FALSE(lines.isEmpty());

    // The last argument is the picture's width over its height, about 4.66, and has to follow the
    // QSize above if that changes.
    const QString sub
        = TextTools::join(TextTools::subtitleRows(TextTools::rows(TextTools::clean(lines)), 1613.0 / 346.0));
    EXPECT_TRUE(TextTools::similar(sub, subtitle)) << sub.toStdString();
    // The label must be missing here but present in the full text below. Together the two checks
    // show that it was read and then filtered out, not merely overlooked.
    EXPECT_FALSE(sub.contains(QStringLiteral("AMMO"))) << sub.toStdString();
    EXPECT_TRUE(allText(lines).contains(QStringLiteral("AMMO"))) << allText(lines).toStdString();

    // Boxes are in the picture's normalized coordinates with y up: the subtitle is low
    // and centred, the label high on the right.
    for (const Line& l : lines) {
        EXPECT_GE(l.box.x(), 0.0);
        // The upper bounds allow 1e-9 of slack because a far edge worked out in floating point can
        // land a hair above 1.0.
        EXPECT_LE(Norm::maxX(l.box), 1.0 + 1e-9);
        EXPECT_GE(l.box.y(), 0.0);
        EXPECT_LE(Norm::maxY(l.box), 1.0 + 1e-9);
        EXPECT_GE(l.conf, 0.0);
        EXPECT_LE(l.conf, 1.0);
        // With y pointing up, a middle below 0.3 lies in the bottom 30% of the picture, and the
        // horizontal centre may range from 0.45 to 0.55.
        if (l.text.contains(QStringLiteral("drive"))) {
            EXPECT_LT(Norm::midY(l.box), 0.3);
            EXPECT_NEAR(l.box.center().x(), 0.5, 0.05);
            EXPECT_GT(l.conf, 0.7);
        }
        if (l.text.contains(QStringLiteral("AMMO"))) {
            EXPECT_GT(Norm::midY(l.box), 0.7);
            // This is the left edge, so the whole label has to lie in the rightmost 30%, not just
            // its middle.
            EXPECT_GT(l.box.x(), 0.7);
        }
    }
}

TEST_F(OcrRead, TwoLineEnglishSubtitle)
{
    const QStringList rows{QStringLiteral("Find the missing crates near the old mill"),
        QStringLiteral("and return them to Elias before nightfall.")};
    const QList<Line> lines = read(SubtitlePictures::band(rows, QStringLiteral("en")), QStringLiteral("en"));
    const QString text = allText(lines);
    EXPECT_TRUE(TextTools::similar(text, rows.join(QLatin1Char(' ')))) << text.toStdString();
    // Text similarity alone would also pass if both lines were merged into one row, so the row
    // count is checked separately.
    EXPECT_EQ(TextTools::rows(TextTools::clean(lines)).size(), 2);
}

TEST_F(OcrRead, EveryLanguageWithItsCodeAndWithAutomaticDetection)
{
    // The code goes to the recognizer and the font key to the painter. They differ for Traditional
    // Chinese, which is painted with zh-Hant but read as zh.
    struct Case {
        QString code;
        QString font;
        QString text;
    };
    const QList<Case> cases{
        {QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("We hit the bank at midnight.")},
        {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("村の北にある古い水車小屋へ行け")},
        {QStringLiteral("zh"), QStringLiteral("zh"), QStringLiteral("前往北门与队长对话")},
        {QStringLiteral("zh"), QStringLiteral("zh-Hant"), QStringLiteral("前往北門與隊長對話")},
        {QStringLiteral("ko"), QStringLiteral("ko"), QStringLiteral("북쪽 문으로 가세요")},
    };
    for (const Case& c : cases) {
        const QImage band = SubtitlePictures::band({c.text}, c.font);
        for (const QString& lang : {c.code, QStringLiteral("auto")}) {
            const QString text = allText(read(band, lang));
            // Set after the reading so that a failure message can show the recognized text next to
            // the font and language.
            SCOPED_TRACE((c.font + QLatin1Char('/') + lang + QStringLiteral(": ") + text).toStdString());
            EXPECT_TRUE(TextTools::similar(text, c.text));
            // Chinese and Japanese are written without spaces, and must come out so.
            if (c.code == QLatin1String("ja") || c.code == QLatin1String("zh")) {
                EXPECT_FALSE(text.contains(QLatin1Char(' ')));
            }
        }
    }
}

TEST_F(OcrRead, PlainGroundsEitherWayRoundAndSmallText)
{
    // Binarizing for busy scenes must not thin small text on a plain ground away.
    struct Case {
        QColor ground;
        QColor ink;
        int pixelSize;
    };
    // The same sentence is used throughout, so that only the colours and the size vary: dark on
    // light at 40 and 14 pixels, then white on dark at 14 and 12.
    const QString text = QStringLiteral("Press F to open the map and check your route");
    const QList<Case> cases{
        {QColor(235, 232, 220), QColor(30, 30, 40), 40},
        {QColor(235, 232, 220), QColor(30, 30, 40), 14},
        {QColor(20, 24, 30), QColor(255, 255, 255), 14},
        {QColor(20, 24, 30), QColor(255, 255, 255), 12},
    };
    for (const Case& c : cases) {
        QImage img(900, 120, QImage::Format_RGB32);
        img.fill(c.ground);
        QPainter p(&img);
        p.setFont(SubtitlePictures::fontFor(QStringLiteral("en"), c.pixelSize, QFont::Normal));
        p.setPen(c.ink);
        p.drawText(img.rect(), Qt::AlignCenter, text);
        // Painting has to end before the image is read, or the painter would still be active on
        // it.
        p.end();
        // Recognition runs directly on the test's thread here, without the fixture's recognizer or
        // a coroutine. The local variable hides the fixture's read() for the rest of the loop
        // body.
        const QString read = allText(OCR::recognizeNow(img, QStringLiteral("en")));
        EXPECT_TRUE(TextTools::similar(read, text)) << c.pixelSize << " px: " << read.toStdString();
    }
}

TEST_F(OcrRead, BadPicturesGiveNothingAndNeverStall)
{
    QImage huge(8000, 8000, QImage::Format_RGB32);
    huge.fill(Qt::black);
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    QImage noise(640, 120, QImage::Format_RGB32);
    // A fixed formula keeps the noise identical on every run. Modulo 13 it reduces to 2x + y, and
    // remainders 0 to 5 are white: in the top row x = 1 gives 2, white, and x = 3 gives 6, black.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, ((x * 7919 + y * 104729) % 13) < 6 ? 0xffffffffu : 0xff000000u);
    for (const QImage& img : {QImage(), tiny, huge})
        EXPECT_TRUE(read(img, QStringLiteral("auto")).isEmpty()) << img.width();
    // Noise may be read as anything; it must come back.
    EXPECT_TRUE(runCoro(recognizer.recognize(noise, QStringLiteral("auto")), 60000).has_value());
}

TEST_F(OcrRead, AwaitedFromAnotherThreadAndManyAtOnce)
{
    const QString subtitle = QStringLiteral("Don't get cocky. One wrong move and we're toast.");
    const QImage band = SubtitlePictures::band({subtitle}, QStringLiteral("en"));

    // Several readings in flight at once share the two recognition threads.
    auto several = [](Recognizer* r, QImage img) -> QCoro::Task<QStringList> {
        // The recognizer and the image arrive as parameters, not captures, because parameters are
        // copied into the coroutine's frame while captures stay in the lambda object. All four
        // tasks are created before one is awaited; awaiting inside the first loop would run them
        // one after another.
        std::vector<QCoro::Task<QList<Line>>> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back(r->recognize(img, QStringLiteral("en")));
        QStringList texts;
        for (auto& t : tasks)
            texts.append(allText(co_await std::move(t)));
        co_return texts;
    };
    // The limit covers all four readings together. A timeout leaves an empty list, which the size
    // check below catches.
    const QStringList texts = runCoro(several(&recognizer, band), 60000).value_or(QStringList{});
    ASSERT_EQ(texts.size(), 4);
    for (const QString& t : texts)
        EXPECT_TRUE(TextTools::similar(t, subtitle)) << t.toStdString();

    // A worker thread with its own event loop, as the command-line runs use.
    QString fromWorker;
    std::unique_ptr<QThread> worker(
        QThread::create([&, this] { fromWorker = allText(read(band, QStringLiteral("en"))); }));
    worker->start();
    // The thread has finished once wait() returns true, so fromWorker, which it wrote through a
    // reference, can be read without a lock.
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_TRUE(TextTools::similar(fromWorker, subtitle)) << fromWorker.toStdString();
}
