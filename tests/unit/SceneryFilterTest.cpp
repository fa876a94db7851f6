// The scenery filter on rows painted the way busy footage is read: the subtitle, and
// beside it scenery that a recognizer returned as words of the same line (the readings
// below are the junk seen on real fansub strips).
#include "SceneryFilter.h"
#include "SubtitlePictures.h"
#include "TextTools.h"

#include <QPainter>

#include <gtest/gtest.h>

using SubtitlePictures::Scenery;

namespace {

// One word as the recognizer returned it. Subtitle words are painted as subtitles are
// (fill with a dark outline); scenery words in a colour of the scenery, as the line art
// or glint that was misread; gapBefore is in pixels from the previous word.
struct Seg {
    QString text;
    bool subtitle = true;
    double conf = 0.9;
    int gapBefore = 12;
    int pixelSize = 44;
    bool centred = subtitle; // part of the text that is centred in the picture
};

struct Reading {
    QImage picture;
    QList<Line> lines;
};

constexpr QSize kStrip(1920, 74);

// Paints the row with the subtitle words centred and returns it with the one piece a
// recognizer would have made of it: every word with its own box and confidence.
Reading paintRow(
    const QList<Seg>& segs, Scenery scenery, QColor fill = Qt::white, QColor sceneryInk = QColor(60, 90, 50))
{
    QImage img(kStrip, QImage::Format_RGB32);
    QPainter p(&img);
    SubtitlePictures::paintScenery(p, img.rect(), scenery);
    p.setRenderHint(QPainter::Antialiasing);

    // Where each word starts, with the subtitle's words centred.
    QList<double> x;
    QList<double> widths;
    double at = 0;
    double subFrom = -1;
    double subTo = 0;
    for (const Seg& s : segs) {
        const QFont font = SubtitlePictures::fontFor(
            TextTools::isCJK(s.text) ? QStringLiteral("zh") : QStringLiteral("en"), s.pixelSize, QFont::Bold);
        if (!x.isEmpty())
            at += s.gapBefore;
        x.append(at);
        widths.append(QFontMetricsF(font).horizontalAdvance(s.text));
        if (s.centred) {
            if (subFrom < 0)
                subFrom = at;
            subTo = at + widths.last();
        }
        at += widths.last();
    }
    const double shift = kStrip.width() / 2.0 - (subFrom + subTo) / 2.0;

    Line line{QString(), QRectF(), 0.0};
    double confSum = 0;
    for (qsizetype i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        const QFont font = SubtitlePictures::fontFor(
            TextTools::isCJK(s.text) ? QStringLiteral("zh") : QStringLiteral("en"), s.pixelSize, QFont::Bold);
        const QFontMetricsF fm(font);
        const double baseline = (kStrip.height() + fm.ascent() - fm.descent()) / 2.0;
        const double left = x[i] + shift;
        QPainterPath path;
        path.addText(left, baseline, font, s.text);
        if (s.subtitle) {
            p.strokePath(path, QPen(QColor(10, 10, 10), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.fillPath(path, fill);
        } else {
            p.fillPath(path, sceneryInk);
        }
        // The word's box: its ink, in normalized coordinates with y up.
        const QRectF ink = path.boundingRect();
        const QRectF box(ink.x() / kStrip.width(), 1.0 - ink.bottom() / kStrip.height(), ink.width() / kStrip.width(),
            ink.height() / kStrip.height());
        if (i > 0)
            line.text += QLatin1Char(' ');
        const qsizetype from = line.text.size();
        line.text += s.text;
        line.words.append(Word{from, line.text.size(), box, s.conf});
        line.box = i == 0 ? box : Norm::unite(line.box, box);
        confSum += s.conf;
    }
    line.conf = confSum / double(segs.size());
    return {img, {line}};
}

QString assembled(const QList<Line>& lines)
{
    return TextTools::join(
        TextTools::subtitleRows(TextTools::rows(TextTools::clean(lines)), double(kStrip.width()) / kStrip.height()));
}

Seg junk(const QString& text, double conf = 0.5, int gapBefore = 14) { return Seg{text, false, conf, gapBefore}; }

} // namespace

TEST(SceneryFilter, DropsWhatTheSceneryAddsToTheSubtitleRow)
{
    struct Case {
        const char* name;
        QList<Seg> segs;
        Scenery scenery;
        QString expected;
    };
    const QList<Case> cases{
        {"quotes, letters and strokes after a Chinese line",
            {Seg{QStringLiteral("我进去帮他")}, junk(QStringLiteral("“”"), 0.4, 10), junk(QStringLiteral("ee")),
                junk(QStringLiteral("|")), junk(QStringLiteral("/有")), junk(QStringLiteral("SN"))},
            Scenery::LineArt, QStringLiteral("我进去帮他")},
        {"a stray quote, a comma and a character",
            {Seg{QStringLiteral("你们接着善后")}, junk(QStringLiteral("”"), 0.3, 16), junk(QStringLiteral("、")),
                junk(QStringLiteral("人"), 0.6, 30)},
            Scenery::Foliage, QStringLiteral("你们接着善后")},
        {"leaves read as letters on both sides",
            {junk(QStringLiteral("pes"), 0.42), junk(QStringLiteral("eS"), 0.44), junk(QStringLiteral("8s"), 0.56),
                Seg{QStringLiteral("We")}, Seg{QStringLiteral("hit")}, Seg{QStringLiteral("the")},
                Seg{QStringLiteral("bank")}, Seg{QStringLiteral("at")}, Seg{QStringLiteral("midnight.")},
                junk(QStringLiteral("80"), 0.42), junk(QStringLiteral("wn"), 0.48)},
            Scenery::Foliage, QStringLiteral("We hit the bank at midnight.")},
        {"glints read as symbols",
            {junk(QStringLiteral("+"), 0.6), junk(QStringLiteral("¥."), 0.3), Seg{QStringLiteral("Wait,")},
                Seg{QStringLiteral("what?!")}, junk(QStringLiteral(",.°"), 0.7, 6), junk(QStringLiteral("#"), 0.4)},
            Scenery::Sparkles, QStringLiteral("Wait, what?!")},
        {"an unsure scrap of white line art at the end",
            {Seg{QStringLiteral("Where")}, Seg{QStringLiteral("did")}, Seg{QStringLiteral("you")},
                Seg{QStringLiteral("go?")}, Seg{QStringLiteral("Sx"), true, 0.2, 14}},
            Scenery::LineArt, QStringLiteral("Where did you go?")},
        {"a word far beyond the subtitle",
            {Seg{QStringLiteral("Run.")}, Seg{QStringLiteral("Now."), true, 0.9, 200, 44, false}}, Scenery::Gradient,
            QStringLiteral("Run.")},
        {"symbols stuck to the last word", {Seg{QStringLiteral("We're")}, Seg{QStringLiteral("toast)=*")}},
            Scenery::Photo, QStringLiteral("We're toast)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = paintRow(c.segs, c.scenery);
        // Control: the assembly rules alone keep the junk.
        EXPECT_NE(assembled(r.lines), c.expected);
        EXPECT_EQ(assembled(SceneryFilter::apply(r.lines, r.picture)), c.expected);
    }
}

TEST(SceneryFilter, KeepsWholeSubtitles)
{
    struct Case {
        const char* name;
        QList<Seg> segs;
        QColor fill;
    };
    const QList<Case> cases{
        {"quotes and a dash around the line",
            {Seg{QStringLiteral("-")}, Seg{QStringLiteral("「你好」"), true, 0.95, 8}}, QColor(250, 226, 80)},
        {"an unsure Chinese word at the end",
            {Seg{QStringLiteral("你们接着")}, Seg{QStringLiteral("善后"), true, 0.25, 0}}, Qt::white},
        {"short words beside tall ones",
            {Seg{QStringLiteral("Get")}, Seg{QStringLiteral("on")}, Seg{QStringLiteral("a")},
                Seg{QStringLiteral("horse,")}, Seg{QStringLiteral("we")}, Seg{QStringLiteral("ride.")}},
            Qt::white},
        {"a song line",
            {Seg{QStringLiteral("♪")}, Seg{QStringLiteral("Under")}, Seg{QStringLiteral("the")},
                Seg{QStringLiteral("moon")}, Seg{QStringLiteral("♪")}},
            Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Scenery s : SubtitlePictures::allSceneries()) {
            SCOPED_TRACE(SubtitlePictures::sceneryName(s));
            const Reading r = paintRow(c.segs, s, c.fill);
            const QList<Line> kept = SceneryFilter::apply(r.lines, r.picture);
            EXPECT_EQ(kept.size(), r.lines.size());
            EXPECT_EQ(assembled(kept), assembled(r.lines));
        }
    }
}

TEST(SceneryFilter, LeavesRowsWithoutCentredTextAndPicturesItCannotJudge)
{
    // A label in a corner and a subtitle on separate rows; the label's row has nothing in
    // the middle and stays as it is.
    Reading r = paintRow({Seg{QStringLiteral("Hello")}, junk(QStringLiteral("++"))}, Scenery::Sparkles);
    const Line label{QStringLiteral("HP 100"), QRectF(0.02, 0.8, 0.08, 0.15), 0.9};
    r.lines.append(label);
    const QList<Line> kept = SceneryFilter::apply(r.lines, r.picture);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).text, label.text);
    EXPECT_EQ(kept.at(1).text, QStringLiteral("Hello"));
    // Its words shrink with it.
    ASSERT_EQ(kept.at(1).words.size(), 1);
    EXPECT_EQ(kept.at(1).words.at(0).from, 0);
    EXPECT_EQ(kept.at(1).words.at(0).to, 5);
    EXPECT_LT(Norm::maxX(kept.at(1).box), Norm::maxX(r.lines.at(0).box));

    EXPECT_EQ(SceneryFilter::apply(r.lines, QImage()).size(), r.lines.size());
    // Words that reach past their text are taken as far as the text goes.
    Line odd = r.lines.at(0);
    odd.words.last().to = odd.text.size() + 40;
    odd.words.append(Word{odd.text.size() + 2, odd.text.size() + 9, odd.words.last().box, 0.9});
    for (const Line& l : SceneryFilter::apply({odd}, r.picture))
        EXPECT_TRUE(odd.text.contains(l.text)) << l.text.toStdString();
    EXPECT_TRUE(SceneryFilter::apply({}, r.picture).isEmpty());
}
