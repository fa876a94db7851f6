// Subtitle text assembly, the junk filter, similarity and text blocks, on hand-made
// pieces whose boxes sit exactly on the limits that matter.
#include "TextTools.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Places text boxes by hand and checks what each TextTools step makes of them: clean drops weak
// pieces, rows groups the rest into lines, subtitleRows picks out the centred subtitle, join makes
// one string of it, and blocks gathers pieces into separate texts. Boxes are fractions of the
// picture with y growing upwards, so a larger y is nearer the top and box.y() is the lower edge.
// The helpers build such pieces and reduce results to their texts, so most checks compare wording
// and order, not geometry. The tests share no state.
Line piece(const QString& text, double x, double y, double w, double h, double conf = 0.9)
{
    return Line{text, QRectF(x, y, w, h), conf};
}

// Keeps the order of the pieces, so a comparison fails on a wrong order as well as on a missing
// piece.
QStringList texts(const QList<Line>& lines)
{
    QStringList out;
    for (const Line& l : lines)
        out.append(l.text);
    return out;
}

// Keeps the row borders, so a piece that lands in the wrong row shows up even when the overall
// order is right.
QList<QStringList> rowTexts(const QList<TextTools::Row>& rows)
{
    QList<QStringList> out;
    for (const TextTools::Row& r : rows)
        out.append(texts(r));
    return out;
}

// Lays rows out from the top down and pieces from left to right, the order join is given them in.
// {"We hit", "the bank"} becomes two boxes at x 0.1 and 0.25, both at y 0.9; a second row would
// sit at y 0.8.
QList<TextTools::Row> rowsOf(const QList<QStringList>& rows)
{
    QList<TextTools::Row> out;
    double y = 0.9;
    for (const QStringList& r : rows) {
        TextTools::Row row;
        double x = 0.1;
        for (const QString& t : r) {
            row.append(piece(t, x, y, 0.1, 0.05));
            x += 0.15;
        }
        out.append(row);
        y -= 0.1;
    }
    return out;
}

} // namespace

TEST(TextToolsClean, KeepsConfidentPiecesWithEnoughLetters)
{
    struct Case {
        double conf;
        QString text;
        bool kept;
    };
    // NaN compares false with every number, so a plain "below the limit" test would let it
    // through; the table expects the piece to be dropped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two limits apply besides confidence. A piece needs two letters, or one CJK character, and
    // twice its letters must reach its digits: "ab12345" gives 2 × 2 = 4 against 5 and is dropped.
    const QList<Case> cases{
        {0.29, QStringLiteral("Hello there"), false}, {0.3, QStringLiteral("ab"), true},
        {0.3, QStringLiteral("a"), false}, {0.9, QStringLiteral("ア"), true}, // one kana is a word
        {0.9, QStringLiteral("아"), true}, {0.9, QStringLiteral("ab12345"), false},
        {0.9, QStringLiteral("abc12"), true}, {0.9, QStringLiteral("abc123456"), true}, // 2 × 3 ≥ 6
        {0.9, QStringLiteral("abc1234567"), false},
        {0.9, QStringLiteral("e\u0301"), true}, // a combining mark counts as a letter
        {0.9, QStringLiteral("!!"), false}, {nan, QStringLiteral("Hello"), false},
        // 0.3 as a double is a hair above 0.3f; the confidence is single precision.
        {double(0.3f), QStringLiteral("ok"), true}, {0.299999999, QStringLiteral("ok"), true}, // rounds to 0.3f
    };
    for (const Case& c : cases) {
        const QList<Line> out = TextTools::clean({piece(c.text, 0.1, 0.1, 0.2, 0.05, c.conf)});
        EXPECT_EQ(out.size(), c.kept ? 1 : 0) << c.text.toStdString() << " conf " << c.conf;
    }
    // Input order is kept.
    const QList<Line> mixed{piece(QStringLiteral("one"), 0.5, 0.1, 0.1, 0.05), piece(QStringLiteral("x"), 0, 0, 0, 0),
        piece(QStringLiteral("two"), 0.1, 0.9, 0.1, 0.05)};
    // "x" falls out for having a single letter. "two" lies higher and further left than "one" but
    // still comes second, so clean does not sort.
    EXPECT_EQ(texts(TextTools::clean(mixed)), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST(TextToolsRows, GroupsByMiddleHeightAgainstTheRowsFirstPiece)
{
    // 0.6 × 0.05 = 0.03: 0.028 apart share a row, 0.032 apart do not.
    const auto near = TextTools::rows(
        {piece(QStringLiteral("b"), 0.5, 0.5, 0.1, 0.05), piece(QStringLiteral("a"), 0.1, 0.528, 0.1, 0.05)});
    // The middles are 0.525 and 0.553. Inside a row the pieces are ordered by x, which puts "a"
    // first although it was given second.
    EXPECT_EQ(rowTexts(near), (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")}}));
    const auto far = TextTools::rows(
        {piece(QStringLiteral("low"), 0.1, 0.5, 0.1, 0.05), piece(QStringLiteral("high"), 0.5, 0.532, 0.1, 0.05)});
    // The middles are 0.525 and 0.557, and the upper row comes out first.
    EXPECT_EQ(rowTexts(far), (QList<QStringList>{{QStringLiteral("high")}, {QStringLiteral("low")}}));

    // A slanted run: the third piece is close to the second but not to the row's first.
    const auto slant = TextTools::rows({piece(QStringLiteral("1"), 0.1, 0.50, 0.1, 0.05),
        piece(QStringLiteral("2"), 0.3, 0.48, 0.1, 0.05), piece(QStringLiteral("3"), 0.5, 0.46, 0.1, 0.05)});
    // The middles are 0.525, 0.505 and 0.485. Piece 3 is 0.02 from piece 2 but 0.04 from piece 1,
    // over the limit of 0.03; measuring against the latest piece would let a slanted run grow
    // without end.
    EXPECT_EQ(rowTexts(slant), (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("3")}}));

    // The smaller height sets the limit; equal heights keep input order.
    const auto mixedHeights = TextTools::rows(
        {piece(QStringLiteral("big"), 0.1, 0.40, 0.1, 0.2), piece(QStringLiteral("small"), 0.3, 0.52, 0.1, 0.02)});
    // The middles are 0.5 and 0.53. The small piece allows 0.6 × 0.02 = 0.012, so they part; the
    // big one would have allowed 0.12.
    EXPECT_EQ(mixedHeights.size(), 2);
    const auto level = TextTools::rows(
        {piece(QStringLiteral("first"), 0.2, 0.3, 0.1, 0.05), piece(QStringLiteral("second"), 0.2, 0.3, 0.1, 0.05)});
    // Both boxes are identical, so only a sort that keeps ties in place gives this order.
    EXPECT_EQ(rowTexts(level), (QList<QStringList>{{QStringLiteral("first"), QStringLiteral("second")}}));
    EXPECT_TRUE(TextTools::rows({}).isEmpty());
}

TEST(TextToolsJoin, SpacesLatinRowsRejoinsHyphensAndConcatenatesCJK)
{
    struct Case {
        QList<QStringList> rows;
        QString expected;
    };
    // A hyphen at a row's end goes, together with the space, when Latin text follows. With CJK
    // text involved the rows are put together as they are, hyphen included. Only the outer ends
    // are trimmed: " Hello " and " world " keep their inner spaces and get one between them, which
    // makes three. A hyphen with no row after it stays.
    const QList<Case> cases{
        {{}, QString()},
        {{{QStringLiteral("We hit"), QStringLiteral("the bank")}}, QStringLiteral("We hit the bank")},
        {{{QStringLiteral("One")}, {QStringLiteral("two")}, {QStringLiteral("three")}},
            QStringLiteral("One two three")},
        {{{QStringLiteral("It's impos-")}, {QStringLiteral("sible now")}}, QStringLiteral("It's impossible now")},
        {{{QStringLiteral("村の北に-")}, {QStringLiteral("ある")}}, QStringLiteral("村の北に-ある")},
        {{{QStringLiteral("Go to")}, {QStringLiteral("北门")}}, QStringLiteral("Go to北门")},
        {{{QStringLiteral(" Hello ")}, {QStringLiteral(" world ")}}, QStringLiteral("Hello   world")},
        {{{QStringLiteral("end-")}}, QStringLiteral("end-")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextTools::join(rowsOf(c.rows)), c.expected) << c.expected.toStdString();
}

TEST(TextToolsIsCJK, CountsKanaIdeographsAndHangulSyllablesOnly)
{
    // The single code points are the edges of the accepted ranges, which count as inside. One
    // matching character is enough, as "abc 漢" shows. U+20000 takes two UTF-16 units in a QString,
    // and neither of them falls into a range.
    const QList<std::pair<QString, bool>> cases{
        {QStringLiteral("hello"), false},
        {QStringLiteral("ぁ"), true}, // U+3041
        {QString(QChar(0x30FF)), true},
        {QString(QChar(0x4E00)), true},
        {QString(QChar(0x9FFF)), true},
        {QString(QChar(0xAC00)), true},
        {QString(QChar(0xD7AF)), true},
        {QStringLiteral("ｱ"), false}, // half-width katakana
        {QStringLiteral("、。"), false}, // CJK punctuation
        {QString(QChar(0x1100)), false}, // Hangul jamo
        {QString::fromUcs4(U"\U00020000"), false}, // extension B ideograph
        {QStringLiteral("abc 漢"), true},
    };
    for (const auto& [text, cjk] : cases)
        EXPECT_EQ(TextTools::isCJK(text), cjk) << text.toStdString();
}

namespace {

// One row: an anchor over the middle, 0.125 high, from x 0.375 to 0.625, with
// neighbours; aspect 1 keeps the gap arithmetic exact.
TextTools::Row anchoredRow(const QList<Line>& neighbours)
{
    // The anchor's middle is at 0.5, so it is the centred piece the row grows from.
    TextTools::Row row{piece(QStringLiteral("anchor"), 0.375, 0.1, 0.25, 0.125)};
    row += neighbours;
    // Neighbours were appended behind the anchor whichever side they belong to. Sorting by x
    // restores the left-to-right order that rows delivers and that growing outwards from the
    // anchor depends on.
    std::stable_sort(row.begin(), row.end(), [](const Line& a, const Line& b) { return a.box.x() < b.box.x(); });
    return row;
}

} // namespace

TEST(TextToolsSubtitleRows, GrowsTheCentredAnchorThroughCloseSimilarNeighbours)
{
    struct Case {
        const char* name;
        QList<Line> neighbours;
        QStringList core;
    };
    // Gaps run from edge to edge. The first tag ends at 0.175, 0.2 before the anchor; moved to
    // 0.07 it leaves 0.205. In the rejected case "tiny" has 0.4 of the anchor's height and fails,
    // which shuts out "close" although its own gap to the anchor is just 0.085. In the chain r3
    // starts 0.325 from the anchor but 0.05 from r2, so the gap is taken from the last piece that
    // joined.
    const QList<Case> cases{
        // Gap × aspect exactly 1.6 × anchor height (0.2) still joins.
        {"gap at the limit", {piece(QStringLiteral("tag"), 0.075, 0.1, 0.1, 0.125)},
            {QStringLiteral("tag"), QStringLiteral("anchor")}},
        {"gap beyond the limit", {piece(QStringLiteral("tag"), 0.07, 0.1, 0.1, 0.125)}, {QStringLiteral("anchor")}},
        // Once a candidate is rejected, nothing beyond it joins, however close.
        {"beyond a rejected piece",
            {piece(QStringLiteral("close"), 0.19, 0.1, 0.1, 0.125),
                piece(QStringLiteral("tiny"), 0.3, 0.1, 0.07, 0.05)},
            {QStringLiteral("anchor")}},
        {"chain on the right",
            {piece(QStringLiteral("r1"), 0.65, 0.1, 0.1, 0.125), piece(QStringLiteral("r2"), 0.8, 0.1, 0.1, 0.125),
                piece(QStringLiteral("r3"), 0.95, 0.1, 0.05, 0.125)},
            {QStringLiteral("anchor"), QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}},
        {"far on the right", {piece(QStringLiteral("hud"), 0.83, 0.1, 0.1, 0.125)}, {QStringLiteral("anchor")}},
        // Overlapping the anchor horizontally: neither side.
        {"overlapping", {piece(QStringLiteral("over"), 0.6, 0.1, 0.1, 0.125)}, {QStringLiteral("anchor")}},
    };
    for (const Case& c : cases) {
        const auto out = TextTools::subtitleRows({anchoredRow(c.neighbours)}, 1.0);
        // Stops here on an empty result, since first() below needs a row.
        ASSERT_EQ(out.size(), 1) << c.name;
        EXPECT_EQ(texts(out.first()), c.core) << c.name;
    }

    // The aspect turns width fractions into height fractions.
    const TextTools::Row wide = anchoredRow({piece(QStringLiteral("tag"), 0.225, 0.1, 0.1, 0.125)}); // gap 0.05
    EXPECT_EQ(TextTools::subtitleRows({wide}, 4.0).first().size(), 2); // 0.05 × 4: at the limit
    // 0.05 × 4.5 = 0.225 passes the limit of 0.2, so the anchor stays alone.
    EXPECT_EQ(TextTools::subtitleRows({wide}, 4.5).first().size(), 1);
}

TEST(TextToolsSubtitleRows, NeighboursMustBeOfSimilarHeight)
{
    // Anchor 0.5 high; neighbours from 0.7× to 1.45× its height join.
    const QList<std::pair<double, bool>> heights{{0.35, true}, {0.34, false}, {0.725, true}, {0.73, false}};
    for (const auto& [h, joins] : heights) {
        // The gap is 0.05 against a limit of 1.6 × 0.5 = 0.8, so height alone decides. At 0.725
        // and 0.73 "left" is taller than the anchor, but it lies off centre and cannot take the
        // anchor's place.
        const TextTools::Row row{
            piece(QStringLiteral("left"), 0.2, 0.1, 0.15, h), piece(QStringLiteral("anchor"), 0.4, 0.1, 0.2, 0.5)};
        EXPECT_EQ(TextTools::subtitleRows({row}, 1.0).first().size(), joins ? 2 : 1) << h;
    }
    // The anchor is the tallest centred piece; the first of equal ones.
    const TextTools::Row twins{piece(QStringLiteral("a"), 0.3, 0.1, 0.15, 0.1),
        piece(QStringLiteral("b"), 0.5, 0.1, 0.15, 0.1), piece(QStringLiteral("side"), 0.9, 0.1, 0.05, 0.1)};
    // "b" follows "a" after 0.05, within 1.6 × 0.1 = 0.16; "side" starts 0.25 beyond "b" and stays
    // out.
    EXPECT_EQ(
        texts(TextTools::subtitleRows({twins}, 1.0).first()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(TextToolsSubtitleRows, FindsTheBottomSubtitleAndStacksCloseRowsAboveIt)
{
    // One piece from x 0.3 to 0.7 is centred and has no neighbours, so only y and height decide
    // these cases.
    auto row = [](const QString& t, double y, double h) { return TextTools::Row{piece(t, 0.3, y, 0.4, h)}; };
    struct Case {
        const char* name;
        QList<TextTools::Row> rows;
        QStringList kept;
    };
    // Rows are listed from the top and the search starts at the bottom. The gap limit here is
    // 0.1375: an upper row at 0.3875 just stacks, while 0.39 leaves 0.14. In "caption at 0.6" the
    // caption becomes the bottom row, and the subtitle above it, 0.25 / 0.15 = 1.67 times as high,
    // no longer stacks, so the caption is returned alone. In the last case "third" is near enough
    // to "gapped", but "gapped" has already ended the stack.
    const QList<Case> cases{
        {"two close rows", {row("upper", 0.3, 0.125), row("lower", 0.125, 0.125)}, {"upper", "lower"}},
        // Vertical gap exactly 1.1 × 0.125 above the lower row's top (0.25) still stacks.
        {"gap at the limit", {row("upper", 0.3875, 0.125), row("lower", 0.125, 0.125)}, {"upper", "lower"}},
        {"gap beyond the limit", {row("upper", 0.39, 0.125), row("lower", 0.125, 0.125)}, {"lower"}},
        // A caption under 0.6 × the tallest core is passed over and dropped; at 0.6 it counts.
        {"small caption below", {row("subtitle", 0.4, 0.25), row("caption", 0.05, 0.149)}, {"subtitle"}},
        {"caption at 0.6", {row("subtitle", 0.4, 0.25), row("caption", 0.05, 0.15)}, {"caption"}},
        // Height ratio of the row above: 0.75 and 1.33 stack, beyond them stop.
        {"ratio 0.75", {row("upper", 0.62, 0.375), row("lower", 0.1, 0.5)}, {"upper", "lower"}},
        {"ratio under 0.75", {row("upper", 0.62, 0.37), row("lower", 0.1, 0.5)}, {"lower"}},
        {"ratio 1.33", {row("upper", 0.52, 0.532), row("lower", 0.1, 0.4)}, {"upper", "lower"}},
        {"ratio over 1.33", {row("upper", 0.52, 0.54), row("lower", 0.1, 0.4)}, {"lower"}},
        // A row without centred text does not end the subtitle; stacking stops at the
        // first row that does not fit, even if one above it would.
        {"empty core skipped",
            {row("top", 0.47, 0.1), TextTools::Row{piece("hud", 0.8, 0.35, 0.15, 0.1)}, row("bottom", 0.36, 0.1)},
            {"top", "bottom"}},
        {"stops at first misfit", {row("third", 0.7, 0.1), row("gapped", 0.5, 0.1), row("bottom", 0.1, 0.1)},
            {"bottom"}},
    };
    for (const Case& c : cases) {
        QList<QStringList> expected;
        // Each kept row holds a single piece, so every expected text becomes a row of its own.
        for (const QString& k : c.kept)
            expected.append(QStringList{k});
        EXPECT_EQ(rowTexts(TextTools::subtitleRows(c.rows, 1.0)), expected) << c.name;
    }
}

TEST(TextToolsSubtitleRows, ReturnsInputUnchangedWithoutCentredText)
{
    EXPECT_TRUE(TextTools::subtitleRows({}, 4.0).isEmpty());
    // The middles of these pieces are 0.2, 0.35 and 0.75, none of them centred. With no anchor in
    // the whole input the rows come back as they were, whereas a single uncentred row beside a
    // subtitle is left out.
    const QList<TextTools::Row> sideOnly{
        {piece(QStringLiteral("left"), 0.05, 0.5, 0.3, 0.1), piece(QStringLiteral("edge"), 0.3, 0.5, 0.1, 0.1)},
        {piece(QStringLiteral("right"), 0.6, 0.2, 0.3, 0.1)},
    };
    EXPECT_EQ(rowTexts(TextTools::subtitleRows(sideOnly, 4.0)), rowTexts(sideOnly));
}

TEST(TextToolsIsJunk, RejectsHudTextAndKeepsDialogue)
{
    // Text without letters is junk, and so are short lines in capitals: SELECT with six letters
    // is, CONTROL with seven is not. A listed word saves such a line, which is why "NO WAY" stays
    // although it has only five. In this table one lowercase letter is enough to keep a line, so
    // "Menu" passes where "MENU" does not.
    const QList<std::pair<QString, bool>> cases{
        {QStringLiteral("HP 100"), true}, {QStringLiteral("LV5"), true}, {QStringLiteral("7"), true},
        {QStringLiteral("MENU"), true}, {QStringLiteral("STOP!"), false}, {QStringLiteral("Menu"), false},
        {QStringLiteral("GAME OVER"), false}, {QStringLiteral("OK 2"), true}, // numbers decide before the word list
        {QStringLiteral("村へ行け"), false}, {QStringLiteral("가세요"), false}, {QString(), true},
        {QStringLiteral("?!..."), true}, {QStringLiteral("CONTROL"), false}, // seven capitals
        {QStringLiteral("SELECT"), true}, // six
        {QStringLiteral("NO WAY"), false}, // NO is listed
        {QStringLiteral("no"), false}, {QStringLiteral("ⅫABC"), true}, // a Roman numeral is a letter and a number
        {QStringLiteral("Ｏｋ"), false}, // full-width lowercase
        {QStringLiteral("ΑΒΓ"), true}, {QStringLiteral("e\u0301A"), false}, // lowercase cluster of two scalars
    };
    for (const auto& [text, junk] : cases)
        EXPECT_EQ(TextTools::isJunk(text), junk) << text.toStdString();
}

TEST(TextToolsSimilar, NormalizesAndBoundsTheEditDistance)
{
    const TextTools::Chars thanks = TextTools::normalize(QStringLiteral("Thank you, officer."));
    EXPECT_EQ(thanks.join(QString()), QStringLiteral("thankyouofficer"));
    EXPECT_EQ(thanks.size(), 15);
    // Letters and numbers of other kinds survive. The text is put into lower case but not
    // case-folded, so ß stays one character and does not become "ss".
    EXPECT_EQ(TextTools::normalize(QStringLiteral("Ⅻ ½ 三 ß")).join(QString()), QStringLiteral("ⅻ½三ß"));

    auto chars = [](const QString& s) { return TextTools::normalize(s); };
    // Two replacements, k to s and e to i, and one added g.
    EXPECT_EQ(TextTools::distance(chars(QStringLiteral("kitten")), chars(QStringLiteral("sitting"))), 3);
    EXPECT_EQ(TextTools::distance({}, chars(QStringLiteral("abc"))), 3);
    EXPECT_EQ(TextTools::distance(chars(QStringLiteral("abcd")), {}), 4);
    // These lists skip normalize, so distance itself has to treat the composed and the decomposed
    // é as one equal character.
    EXPECT_EQ(TextTools::distance({QStringLiteral("é")}, {QStringLiteral("e\u0301")}), 0);

    const QString fifty = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx");
    // The ratios below divide by this length, so a slip in the literal would shift the limit being
    // tested.
    ASSERT_EQ(fifty.size(), 50);
    auto edited = [&](int n) {
        QString s = fifty;
        // Edits land on separate places, 0 to 42 for seven of them, and the text has no 9, so n
        // edits give a distance of exactly n.
        for (int i = 0; i < n; ++i)
            s[i * 7] = QLatin1Char('9');
        return s;
    };
    // 7 / 50 = 0.14 is too much where 0.12 still passes. Texts are compared after normalizing:
    // "?!" and "..." both become empty and match, while "--" becomes empty and does not match
    // "word". Three letters added to twelve are already 3 / 15 = 0.2.
    const QList<std::tuple<QString, QString, bool>> cases{
        {QStringLiteral("Thank you, officer."), QStringLiteral("thank  you officer"), true},
        {QStringLiteral("?!"), QStringLiteral("..."), true},
        {QString(), QString(), true},
        {QString(), QStringLiteral("a"), false},
        {QStringLiteral("--"), QStringLiteral("word"), false},
        {fifty, edited(6), true}, // 6 / 50 = 0.12
        {fifty, edited(7), false},
        {QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijklmno"), false},
        {QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijklmnop"), false},
        {QStringLiteral("Ｈｅｌｌｏ"), QStringLiteral("ｈｅｌｌｏ"), true},
        {QStringLiteral("café au lait"), QStringLiteral("cafe\u0301 au lait"), true},
    };
    for (const auto& [a, b, same] : cases)
        EXPECT_EQ(TextTools::similar(a, b), same) << a.toStdString() << " | " << b.toStdString();

    // Only the first 300 characters are compared.
    const QString base = QString(QStringLiteral("abcdefghij")).repeated(30);
    EXPECT_TRUE(TextTools::similar(
        base + QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxxx"), base + QStringLiteral("yyyyyyyyyyyyyyyyyyyyyyyyy")));
    // Uncut, 60 extra characters in 360 would be about 0.17 and too different; cut to 300, both
    // texts are the same.
    EXPECT_TRUE(TextTools::similar(base + QString(QStringLiteral("z")).repeated(60), base));
}

TEST(TextToolsBlocks, ClustersNearPiecesAndOrdersFromTheTop)
{
    EXPECT_TRUE(TextTools::blocks({}).isEmpty());

    const auto one = TextTools::blocks({piece(QStringLiteral("Hello"), 0.1, 0.2, 0.3, 0.05)});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().text, QStringLiteral("Hello"));
    EXPECT_EQ(one.first().box, QRectF(0.1, 0.2, 0.3, 0.05));

    struct Case {
        const char* name;
        QList<Line> pieces;
        int blocks;
    };
    // Vertical gaps run from the lower box's top to the upper box's bottom: 0.426 + 0.04 = 0.466,
    // which is 0.034 below 0.5. In the chain "a" and "c" are 0.3 apart and come first, so "b",
    // 0.05 from each, has to merge two groups that already exist.
    const QList<Case> cases{
        // 0.9 × 0.04 = 0.036 vertically.
        {"stacked, 0.034 apart",
            {piece(QStringLiteral("a"), 0.1, 0.5, 0.3, 0.04), piece(QStringLiteral("b"), 0.2, 0.426, 0.3, 0.04)}, 1},
        {"stacked, 0.038 apart",
            {piece(QStringLiteral("a"), 0.1, 0.5, 0.3, 0.04), piece(QStringLiteral("b"), 0.2, 0.422, 0.3, 0.04)}, 2},
        // 1.2 × 0.05 = 0.06 horizontally.
        {"side by side, 0.058 apart",
            {piece(QStringLiteral("a"), 0.1, 0.5, 0.2, 0.05), piece(QStringLiteral("b"), 0.358, 0.5, 0.2, 0.05)}, 1},
        {"side by side, 0.062 apart",
            {piece(QStringLiteral("a"), 0.1, 0.5, 0.2, 0.05), piece(QStringLiteral("b"), 0.362, 0.5, 0.2, 0.05)}, 2},
        // A chain joins its far ends.
        {"chain",
            {piece(QStringLiteral("a"), 0.0, 0.5, 0.2, 0.05), piece(QStringLiteral("c"), 0.5, 0.5, 0.2, 0.05),
                piece(QStringLiteral("b"), 0.25, 0.5, 0.2, 0.05)},
            1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextTools::blocks(c.pieces).size(), c.blocks) << c.name;

    // Rows of a block are read top to bottom and joined; blocks come out from the top.
    const auto balloons = TextTools::blocks({
        piece(QStringLiteral("low"), 0.6, 0.1, 0.2, 0.05),
        piece(QStringLiteral("sible now"), 0.1, 0.64, 0.3, 0.05),
        piece(QStringLiteral("It's impos-"), 0.1, 0.7, 0.3, 0.05),
        piece(QStringLiteral("Top right"), 0.7, 0.9, 0.2, 0.05),
    });
    // The two middle pieces are 0.01 apart and form one block; the others stand alone.
    ASSERT_EQ(balloons.size(), 3);
    EXPECT_EQ(balloons[0].text, QStringLiteral("Top right"));
    // "sible now" was given first but lies lower, so it is read second, and the hyphen is removed
    // as in join.
    EXPECT_EQ(balloons[1].text, QStringLiteral("It's impossible now"));
    EXPECT_NEAR(balloons[1].box.y(), 0.64, 1e-12);
    // The box is the union of both pieces, from 0.64 to 0.75. The sums are not exact in binary,
    // hence the tolerance.
    EXPECT_NEAR(balloons[1].box.height(), 0.11, 1e-12);
    EXPECT_EQ(balloons[2].text, QStringLiteral("low"));
}
