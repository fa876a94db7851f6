// The Chinese recognizer (PaddleOCR's networks as converted by scripts/ocr-models) on
// subtitle strips painted over the scenery that makes Tesseract read junk, and the
// recognizer's fall-back to Tesseract when the models are missing or broken.
#include "ChineseOcr.h"
#include "Coro.h"
#include "MessageCapture.h"
#include "OCR.h"
#include "Recognizer.h"
#include "SubtitlePictures.h"
#include "TestEnv.h"
#include "TextTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using SubtitlePictures::Scenery;

namespace {

// Paints subtitle pictures with a known text, has them read, and compares the result after the
// TextTools clean-up that allText and subtitleText share. Strips go straight to ChineseOcr::read,
// which tests the network alone; the tests of language choice and fall-back go through a
// Recognizer and wait up to 60 seconds for its coroutine. A reading that does not finish counts as
// an empty list, so it shows up as missing text. The fixture insists on converted models, while
// the fall-back test stands outside it because it brings its own unusable model directories.
QString modelDir() { return TestEnv::binDir() + QStringLiteral("/ocr"); }

QString allText(const QList<Line>& lines) { return TextTools::join(TextTools::rows(TextTools::clean(lines))); }

// The aspect is the picture's width divided by its height and has to belong to the picture that
// was read, since subtitleRows judges the rows with it.
QString subtitleText(const QList<Line>& lines, double aspect)
{
    return TextTools::join(TextTools::subtitleRows(TextTools::rows(TextTools::clean(lines)), aspect));
}

// Both sides are normalized first, so only differences that survive normalize count as edits.
int editsBetween(const QString& a, const QString& b)
{
    return TextTools::distance(TextTools::normalize(a), TextTools::normalize(b));
}

class ChineseOcrTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing model is reported
    // once here and not as a string of wrong readings. It fails instead of skipping, so a build
    // without models cannot pass unnoticed.
    void SetUp() override
    {
        if (!QFile::exists(modelDir() + QStringLiteral("/ppocr-rec.onnx")))
            GTEST_FAIL() << "no converted models in " << modelDir().toStdString() << " (scripts/build makes them)";
    }
};

} // namespace

TEST_F(ChineseOcrTest, ReadsSubtitleStripsOverBusyScenery)
{
    struct Case {
        QString text;
        Scenery scenery;
        QColor fill;
    };
    const QList<Case> cases{
        {QStringLiteral("我进去帮他"), Scenery::Plain, Qt::white},
        {QStringLiteral("我进去帮他"), Scenery::LineArt, Qt::white},
        {QStringLiteral("你们接着善后"), Scenery::Sparkles, Qt::white},
        {QStringLiteral("你们接着善后"), Scenery::Foliage, QColor(250, 226, 80)},
        {QStringLiteral("前往北门与队长对话"), Scenery::Gradient, Qt::white},
        {QStringLiteral("前往北门与队长对话"), Scenery::Photo, QColor(250, 226, 80)},
    };
    const QString dir = modelDir();
    for (const Case& c : cases) {
        const QImage strip = SubtitlePictures::strip(c.text, QStringLiteral("zh"), c.scenery, c.fill);
        const QList<Line> lines = ChineseOcr::read(strip, dir);
        SCOPED_TRACE(std::string(SubtitlePictures::sceneryName(c.scenery)) + ": " + allText(lines).toStdString());
        // Has to be fatal: first() below needs a line. A second line would mean that scenery was
        // read as text.
        ASSERT_EQ(lines.size(), 1);
        const Line& line = lines.first();
        EXPECT_EQ(line.text, c.text);
        EXPECT_GT(line.conf, 0.9);
        EXPECT_LE(line.conf, 1.0);
        EXPECT_NEAR(line.box.center().x(), 0.5, 0.03);
        EXPECT_NEAR(line.box.center().y(), 0.5, 0.15);

        // Every character is a word of its own, left to right inside the line, with a
        // confidence of its own.
        ASSERT_EQ(line.words.size(), c.text.size());
        // Lies left of the picture, whose normalized x starts at 0, so the first character passes
        // the order check too.
        double lastX = -1;
        for (qsizetype i = 0; i < line.words.size(); ++i) {
            const Word& w = line.words[i];
            // Words index the line's text as half-open ranges: character 0 is 0 to 1, character 1
            // is 1 to 2. This works with size() because the characters used here are one UTF-16
            // unit each.
            EXPECT_EQ(w.from, i);
            EXPECT_EQ(w.to, i + 1);
            EXPECT_GT(w.box.center().x(), lastX);
            lastX = w.box.center().x();
            // The tiny allowance absorbs rounding when a word's edge coincides with the line's
            // edge.
            EXPECT_GE(Norm::minX(w.box), Norm::minX(line.box) - 1e-9);
            EXPECT_LE(Norm::maxX(w.box), Norm::maxX(line.box) + 1e-9);
            EXPECT_GT(w.conf, 0.5);
            EXPECT_LE(w.conf, 1.0);
        }
        // A character's box is about as wide as the characters are high (square glyphs).
        const double charWidthPx = line.box.width() * strip.width() / double(c.text.size());
        // The expected width comes to 46 pixels, so anything from 32 to 60 passes. A line box 230
        // pixels wide around five characters gives exactly 46.
        EXPECT_NEAR(charWidthPx, 46 * 74 / 74.0, 14);
    }
}

TEST_F(ChineseOcrTest, SceneryWithoutTextReadsAsNothing)
{
    for (Scenery s : SubtitlePictures::allSceneries()) {
        // An empty text paints the scenery alone. The check is made on the cleaned text and not on
        // the number of lines, so a line that the clean-up removes does no harm.
        const QList<Line> lines
            = ChineseOcr::read(SubtitlePictures::strip(QString(), QStringLiteral("zh"), s), modelDir());
        // A glint may come out as a symbol (the scenery filter's business), never as text.
        EXPECT_TRUE(allText(lines).isEmpty())
            << SubtitlePictures::sceneryName(s) << ": " << allText(lines).toStdString();
    }
}

TEST_F(ChineseOcrTest, BandWithAHudLabelKeepsTheSubtitleRow)
{
    const QString subtitle = QStringLiteral("你们接着善后，我去找队长");
    const QImage band
        = SubtitlePictures::band({subtitle}, QStringLiteral("zh"), QSize(1613, 346), QStringLiteral("HP 100"));
    Recognizer recognizer(modelDir());
    // The raw lines are kept because both checks need them: the subtitle after row filtering, and
    // the label that this filtering removes.
    const QList<Line> lines = runCoro(recognizer.recognize(band, QStringLiteral("zh")), 60000).value_or(QList<Line>{});
    EXPECT_EQ(subtitleText(lines, 1613.0 / 346.0), subtitle) << allText(lines).toStdString();
    // The label is read too (assembly drops it), high on the right.
    bool hud = false;
    for (const Line& l : lines) {
        if (l.text.contains(QStringLiteral("100"))) {
            hud = true;
            // Normalized y grows upwards from the bottom edge, so a middle above 0.7 is in the top
            // part of the band.
            EXPECT_GT(Norm::midY(l.box), 0.7);
            EXPECT_GT(l.box.x(), 0.7);
        }
    }
    EXPECT_TRUE(hud) << allText(lines).toStdString();
}

TEST_F(ChineseOcrTest, SimplifiedStaysSimplifiedAndTraditionalStaysTraditional)
{
    struct Case {
        QString text;
        QString font;
        bool traditional;
    };
    const QList<Case> cases{
        {QStringLiteral("北门与队长对话"), QStringLiteral("zh"), false},
        {QStringLiteral("我们说过这件事"), QStringLiteral("zh"), false},
        {QStringLiteral("北門與隊長對話"), QStringLiteral("zh-Hant"), true},
        {QStringLiteral("我們說過這件事"), QStringLiteral("zh-Hant"), true},
    };
    Recognizer recognizer(modelDir());
    for (const Case& c : cases) {
        const QImage band = SubtitlePictures::band({c.text}, c.font);
        // Naming the language and leaving it to detection have to give the same script and nearly
        // the same text.
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("auto")}) {
            const QString text = allText(runCoro(recognizer.recognize(band, lang), 60000).value_or(QList<Line>{}));
            SCOPED_TRACE((lang + QStringLiteral(": ") + text).toStdString());
            EXPECT_EQ(ChineseOcr::isTraditional(text), c.traditional);
            // One wrong character is tolerated for traditional text only; simplified text must
            // also match exactly below.
            EXPECT_LE(editsBetween(text, c.text), 1);
            if (!c.traditional) {
                EXPECT_EQ(text, c.text);
            }
        }
    }
}

TEST_F(ChineseOcrTest, AutoLeavesOtherScriptsToTesseract)
{
    // The Chinese network drops kana and Hangul and is sure of the few characters it keeps.
    struct Case {
        QString lang;
        QString text;
    };
    const QList<Case> cases{
        {QStringLiteral("ja"), QStringLiteral("ちょっと待ってください")},
        {QStringLiteral("ja"), QStringLiteral("今日はもう帰ろうか")},
        {QStringLiteral("ko"), QStringLiteral("잠깐만 기다려")},
        {QStringLiteral("en"), QStringLiteral("Where did you put the keys?")},
    };
    Recognizer recognizer(modelDir());
    for (const Case& c : cases) {
        const QImage band = SubtitlePictures::band({c.text}, c.lang);
        const QString text
            = allText(runCoro(recognizer.recognize(band, QStringLiteral("auto")), 60000).value_or(QList<Line>{}));
        // Confidence cannot tell that the wrong network read the line. In 今日はもう帰ろうか six of the
        // nine characters are kana, so a reading without them would keep three characters at most
        // and be far from the original.
        EXPECT_TRUE(TextTools::similar(text, c.text)) << text.toStdString();
    }
}

TEST(ChineseOcrFallback, MissingOrBrokenModelsLeaveChineseToTesseract)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    // The files have the right names but unusable content, so this directory gets past a check for
    // existence and fails only on loading. Each QFile closes at the end of its round, which puts
    // the content on disk before a recognizer looks.
    for (const QString& f : ChineseOcr::modelFiles()) {
        QFile file(broken.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a model");
    }
    const QString subtitle = QStringLiteral("你们接着善后");
    const QImage strip = SubtitlePictures::strip(subtitle, QStringLiteral("zh"), Scenery::Plain);
    for (const QString& dir : {empty.path(), broken.path()}) {
        SCOPED_TRACE(dir.toStdString());
        // Created before the recognizer, so that a message logged during construction is caught as
        // well.
        MessageCapture log(QStringLiteral("sabrevane.ocr"));
        Recognizer recognizer(dir);
        // Repeated readings show that the fall-back lasts and that the notice does not come back
        // with each one.
        for (int i = 0; i < 3; ++i) {
            const QString text
                = allText(runCoro(recognizer.recognize(strip, QStringLiteral("zh")), 60000).value_or(QList<Line>{}));
            EXPECT_EQ(text, subtitle);
        }
        // Said once (a broken set once per recognition thread), never per reading.
        const QStringList lines = log.lines();
        ASSERT_GE(lines.size(), 1);
        EXPECT_LE(lines.size(), Recognizer::maxThreads);
        EXPECT_TRUE(lines.first().contains(QStringLiteral("Tesseract"))) << lines.first().toStdString();
    }
}
