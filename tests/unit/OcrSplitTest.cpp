// Cutting a recognized line into pieces where its words stand far apart, on recognizer
// output with known word boxes.
#include "OCR.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// A candidate whose words have the given boxes, looked up by their exact range;
// a word without a box makes the lookup fail, as a recognizer's can.
OCR::Candidate candidate(const QString& s, const QList<std::optional<QRectF>>& wordBoxes)
{
    // Keys are half-open character ranges, with the end one past the word's last character: "a b"
    // gives {0, 1} and {2, 3}.
    QMap<std::pair<qsizetype, qsizetype>, QRectF> ranges;
    qsizetype word = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        // Trailing spaces end here, before an empty word could be counted.
        if (i >= s.size())
            break;
        const qsizetype from = i;
        while (i < s.size() && !s[i].isSpace())
            ++i;
        if (word < wordBoxes.size() && wordBoxes[word])
            ranges.insert({from, i}, *wordBoxes[word]);
        // The count advances even for a word without a box, so later words still meet their own
        // entries in wordBoxes.
        ++word;
    }
    // The map is captured by value because the candidate outlives this function. Only exact word
    // ranges are found, so asking for a span of several words yields no box.
    return OCR::Candidate{s, [ranges](qsizetype from, qsizetype to) -> std::optional<QRectF> {
                              auto it = ranges.find({from, to});
                              if (it == ranges.end())
                                  return std::nullopt;
                              return *it;
                          }};
}

} // namespace

TEST(OcrSplit, CutsWhereWordsStandFartherApartThanTheLineHeight)
{
    // The height of 0.05 puts the cutting limit at 0.9 × 0.05 = 0.045. In the two limit cases the
    // first word ends at -0.1 + 0.1 = 0, so the gap is simply the second word's x and no rounding
    // blurs the comparison.
    const QRectF line(0.1, 0.2, 0.8, 0.05);
    struct Case {
        const char* name;
        QString text;
        QList<std::optional<QRectF>> boxes;
        QList<std::pair<QString, QRectF>> pieces; // empty: the whole line as it came
    };
    // In the "Marcus" case the first gap is 0.4 - 0.2 = 0.2 and cuts, while the next is 0.01 and
    // does not. The remaining words keep their double space and get the union of their boxes: x
    // from 0.4 to 0.61 and y from 0.2 to 0.25, hence 0.21 by 0.05. One missing box is enough to
    // leave the line whole, even where another gap is wide.
    const QList<Case> cases{
        {"two words 0.02 apart", QStringLiteral("Hello there"),
            {QRectF(0.1, 0.2, 0.2, 0.05), QRectF(0.32, 0.2, 0.2, 0.05)}, {}},
        {"first word far from the others", QStringLiteral("Marcus  We  go"),
            {QRectF(0.1, 0.2, 0.1, 0.05), QRectF(0.4, 0.2, 0.1, 0.04), QRectF(0.51, 0.21, 0.1, 0.04)},
            {{QStringLiteral("Marcus"), QRectF(0.1, 0.2, 0.1, 0.05)},
                {QStringLiteral("We  go"), QRectF(0.4, 0.2, 0.21, 0.05)}}},
        // A gap of exactly 0.9 × 0.05 keeps the words together.
        {"gap at the limit", QStringLiteral("a b"), {QRectF(-0.1, 0.2, 0.1, 0.05), QRectF(0.9 * 0.05, 0.2, 0.1, 0.05)},
            {}},
        {"gap just over the limit", QStringLiteral("a b"),
            {QRectF(-0.1, 0.2, 0.1, 0.05), QRectF(0.0451, 0.2, 0.1, 0.05)},
            {{QStringLiteral("a"), QRectF(-0.1, 0.2, 0.1, 0.05)},
                {QStringLiteral("b"), QRectF(0.0451, 0.2, 0.1, 0.05)}}},
        {"a word without a box", QStringLiteral("Marcus We go"),
            {QRectF(0.1, 0.2, 0.1, 0.05), std::nullopt, QRectF(0.51, 0.21, 0.1, 0.04)}, {}},
        {"one word", QStringLiteral(" alone "), {QRectF(0.4, 0.2, 0.1, 0.05)}, {}},
        {"empty", QString(), {}, {}},
        {"only spaces", QStringLiteral("   "), {}, {}},
        // Every Unicode space separates words (no-break and ideographic spaces too).
        {"unicode spaces", QStringLiteral("左\u3000右\u00A0端"),
            {QRectF(0.1, 0.2, 0.05, 0.05), QRectF(0.5, 0.2, 0.05, 0.05), QRectF(0.56, 0.2, 0.05, 0.05)},
            {{QStringLiteral("左"), QRectF(0.1, 0.2, 0.05, 0.05)},
                {QStringLiteral("右\u00A0端"), QRectF(0.5, 0.2, 0.11, 0.05)}}},
    };
    for (const Case& c : cases) {
        const QList<OCR::Piece> pieces = OCR::split(candidate(c.text, c.boxes), line);
        // An uncut line still yields one piece, even for empty text. It keeps the original string
        // with its outer spaces and the line's own box, which is why the box is compared exactly.
        if (c.pieces.isEmpty()) {
            ASSERT_EQ(pieces.size(), 1) << c.name;
            EXPECT_EQ(pieces.first().text, c.text) << c.name;
            EXPECT_EQ(pieces.first().box, line) << c.name;
            continue;
        }
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.pieces[i].first) << c.name;
            // Joined boxes come from sums and differences of doubles, such as 0.61 - 0.4 for a
            // width of 0.21, so they are compared with a tolerance.
            EXPECT_NEAR(pieces[i].box.x(), c.pieces[i].second.x(), 1e-12) << c.name;
            EXPECT_NEAR(pieces[i].box.y(), c.pieces[i].second.y(), 1e-12) << c.name;
            EXPECT_NEAR(pieces[i].box.width(), c.pieces[i].second.width(), 1e-12) << c.name;
            EXPECT_NEAR(pieces[i].box.height(), c.pieces[i].second.height(), 1e-12) << c.name;
        }
    }
}

TEST(OcrSplit, AskedForEachWordRangeOnce)
{
    QList<std::pair<qsizetype, qsizetype>> asked;
    // Each lookup succeeds, so a missing box cannot cut the sequence of questions short.
    OCR::Candidate c{QStringLiteral("ab  cd e"), [&](qsizetype from, qsizetype to) -> std::optional<QRectF> {
                         asked.append({from, to});
                         return QRectF(0.1 * double(from), 0.1, 0.05, 0.05);
                     }};
    OCR::split(c, QRectF(0, 0.1, 1, 0.05));
    // Comparing whole lists fixes the order as well as the number of lookups. The double space
    // moves the second word to index 4.
    EXPECT_EQ(asked, (QList<std::pair<qsizetype, qsizetype>>{{0, 2}, {4, 6}, {7, 8}}));
}

TEST(OcrLanguages, MapsCodesToModelSets)
{
    // List equality depends on order, so these checks also pin the sequence of the models. The
    // other languages carry the English model at the end of their sets.
    EXPECT_EQ(OCR::models(QStringLiteral("en")), QStringList{QStringLiteral("eng")});
    EXPECT_EQ(OCR::models(QStringLiteral("ja")), (QStringList{QStringLiteral("jpn"), QStringLiteral("eng")}));
    EXPECT_EQ(OCR::models(QStringLiteral("zh")),
        (QStringList{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"), QStringLiteral("eng")}));
    EXPECT_EQ(OCR::models(QStringLiteral("ko")), (QStringList{QStringLiteral("kor"), QStringLiteral("eng")}));
    // Automatic detection has no set of its own here, and codes are matched by exact case, so "EN"
    // is as unknown as "th".
    for (const char* code : {"auto", "th", "", "EN"})
        EXPECT_TRUE(OCR::models(QString::fromLatin1(code)).isEmpty()) << code;
}
