/*
 * Turns recognized pieces of text into strings and judges the result. The functions clean, rows,
 * subtitleRows and join fit together in that order: weak pieces go, the rest fall into rows, the
 * centred rows near the bottom stay, and their text becomes one string. The function blocks is the
 * other way through: it clusters pieces by distance and then reuses rows and join inside each
 * cluster. Comparison goes through normalize and distance, so similar sees letters and numbers
 * without case or punctuation. Boxes are in fractions of the picture with y growing upwards, so a
 * larger y is higher on screen.
 */
#include "TextTools.h"

#include "Cjk.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using Norm::maxX;
using Norm::maxY;
using Norm::midY;
using Norm::minX;
using Norm::minY;

namespace {

// Walks UTF-16 text by code point. A surrogate without its partner is handed to f as its own value
// rather than skipped, so damaged text cannot make the loop read past the end.
template <typename F> void forEachScalar(QStringView s, F&& f)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(s[i].unicode(), s[i + 1].unicode());
            // The low half was consumed with the high one; without this step it would be passed to
            // f a second time as a lone surrogate.
            ++i;
        }
        f(c);
    }
}

char32_t firstScalar(QStringView s)
{
    // Zero stands for "no character"; it is neither alphabetic nor numeric, so the tests built on
    // this function answer no for an empty cluster.
    if (s.isEmpty())
        return 0;
    if (s.size() > 1 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// Letters for the cleaning rule: general category L* or M*, counted per scalar.
bool isLetterOrMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

bool isAsciiOnly(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar ch) { return ch.unicode() < 0x80; });
}

// Calls f for each user-perceived character. Plain ASCII text skips the boundary finder:
// there every character is its own cluster except CR LF, which counts as neither letter
// nor number either way.
template <typename F> void forEachCluster(const QString& text, F&& f)
{
    if (isAsciiOnly(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            f(QStringView(text).mid(i, 1));
        return;
    }
    // The views passed to f point into text, so a callback that wants to keep a character has to
    // copy it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            f(QStringView(text).mid(start, end - start));
        start = end;
    }
}

// Judges a cluster by its first scalar, so e followed by a combining accent is one letter. The
// Alphabetic property is wider than the L* categories, which is why this test and isLetterOrMark
// can disagree on a character.
bool isLetterChar(QStringView cluster) { return u_hasBinaryProperty(UChar32(firstScalar(cluster)), UCHAR_ALPHABETIC); }

// Any numeric type counts, so superscripts and fractions are numbers here, while clean counts
// decimal digits alone.
bool isNumberChar(QStringView cluster)
{
    return u_getIntPropertyValue(UChar32(firstScalar(cluster)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLowercaseChar(QStringView cluster)
{
    const char32_t first = firstScalar(cluster);
    const qsizetype scalarLength = first > 0xFFFF ? 2 : 1;
    if (cluster.size() == scalarLength)
        return u_hasBinaryProperty(UChar32(first), UCHAR_LOWERCASE);
    // The property covers a single scalar, so a longer cluster is tested through its case
    // mappings: it must be unchanged by lowering and changed by raising. For e plus a combining
    // accent both hold; a caseless cluster fails the second.
    const QString s = cluster.toString();
    return s.toLower() == s && s.toUpper() != s;
}

double rowHeight(const TextTools::Row& row)
{
    double h = 0;
    for (const Line& l : row)
        h = std::max(h, l.box.height());
    return h;
}

void sortByMinX(TextTools::Row& row)
{
    std::stable_sort(row.begin(), row.end(), [](const Line& a, const Line& b) { return minX(a.box) < minX(b.box); });
}

// The centred text of one row: the tallest piece over the middle of the picture, grown
// sideways through neighbours of similar size that stand close enough to be the same
// sentence. A name tag or HUD label farther away stops the growth on its side.
TextTools::Row rowCore(const TextTools::Row& row, double aspect)
{
    // Stays -1 while no piece overlaps the middle band from 0.4 to 0.6 of the width. On equal
    // heights the strict comparison below keeps the earlier piece.
    qsizetype anchorIndex = -1;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QRectF& b = row[i].box;
        if (!(minX(b) < 0.6 && maxX(b) > 0.4))
            continue;
        if (anchorIndex < 0 || b.height() > row[anchorIndex].box.height())
            anchorIndex = i;
    }
    if (anchorIndex < 0)
        return {};
    const Line& anchor = row[anchorIndex];
    const double anchorH = anchor.box.height();
    TextTools::Row core{anchor};

    // Multiplying by aspect turns a gap measured in picture widths into picture heights, the unit
    // of anchorH. With an anchor 0.05 high and an aspect of 2, a gap up to 0.04 passes (0.04 × 2 =
    // 1.6 × 0.05), and so do heights from 0.035 to 0.0725. An overlap gives a negative gap and
    // passes.
    auto acceptable = [&](double gap, const Line& candidate) {
        if (gap * aspect > 1.6 * anchorH)
            return false;
        const double ratio = candidate.box.height() / std::max(0.0001, anchorH);
        return ratio >= 0.7 && ratio <= 1.45;
    };

    TextTools::Row left;
    TextTools::Row right;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i == anchorIndex)
            continue;
        // The 0.001 lets boxes that touch or barely overlap count as neighbours. A piece that
        // overlaps the anchor further lands in neither list and so drops out of the core.
        if (maxX(row[i].box) <= minX(anchor.box) + 0.001)
            left.append(row[i]);
        if (minX(row[i].box) >= maxX(anchor.box) - 0.001)
            right.append(row[i]);
    }
    // Rightmost first, so the walk below moves outwards from the anchor as it does on the right
    // side.
    std::stable_sort(left.begin(), left.end(), [](const Line& a, const Line& b) { return minX(a.box) > minX(b.box); });
    sortByMinX(right);

    // The gap is measured from the last accepted piece but the height against the anchor, so a
    // long sentence can grow word by word without its size drifting.
    const Line* prev = &anchor;
    for (const Line& candidate : std::as_const(left)) {
        // Stopping rather than skipping matters: a piece beyond a rejected one would otherwise be
        // measured across it and might be joined to the sentence.
        if (!acceptable(minX(prev->box) - maxX(candidate.box), candidate))
            break;
        core.append(candidate);
        prev = &candidate;
    }
    prev = &anchor;
    for (const Line& candidate : std::as_const(right)) {
        if (!acceptable(minX(candidate.box) - maxX(prev->box), candidate))
            break;
        core.append(candidate);
        prev = &candidate;
    }
    // The left side was appended from the anchor outwards, so reading order has to be restored.
    sortByMinX(core);
    return core;
}

// Characters compare as integers in the edit distance: a single scalar is its own key,
// a cluster of several scalars gets an id above the scalar range.
struct CharKeys {
    // Ids are handed out in order of first appearance and mean something within this object alone.
    // Both texts of a comparison must go through the same instance.
    QHash<QString, quint32> multi;

    quint32 key(const QString& ch)
    {
        if (ch.size() == 1 && ch[0].unicode() < 0x80)
            return ch[0].unicode();
        // Canonically equivalent spellings (é as one scalar or e + combining accent)
        // share one composed form.
        const QString composed = ch.normalized(QString::NormalizationForm_C);
        const char32_t first = firstScalar(composed);
        if (composed.size() == (first > 0xFFFF ? 2 : 1))
            return quint32(first);
        auto it = multi.find(composed);
        // The last Unicode code point is 0x10FFFF, so ids from 0x110000 upwards cannot collide
        // with a single scalar's key.
        if (it == multi.end())
            it = multi.insert(composed, 0x110000u + quint32(multi.size()));
        return *it;
    }

    std::vector<quint32> keys(const TextTools::Chars& chars)
    {
        std::vector<quint32> out;
        out.reserve(size_t(chars.size()));
        for (const QString& c : chars)
            out.push_back(key(c));
        return out;
    }
};

// Keeps two rows of the edit table instead of the whole of it: prev holds the costs for one
// character fewer of a, cur is being filled. Time still grows with the product of the lengths,
// which is why similar shortens its input.
int levenshtein(const std::vector<quint32>& a, const std::vector<quint32>& b)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    std::vector<int> prev(b.size() + 1);
    std::vector<int> cur(b.size() + 1);
    std::iota(prev.begin(), prev.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int substitution = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution});
        }
        // After the swap the finished row is in prev, so the result is read from there and not
        // from cur.
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Capitals are enough, because isJunk consults this list after it has let through text with a
// lowercase letter.
const QStringList& dialogueWords()
{
    static const QStringList words{QStringLiteral("NO"), QStringLiteral("GO"), QStringLiteral("OK"),
        QStringLiteral("YES"), QStringLiteral("HEY"), QStringLiteral("YO"), QStringLiteral("UH"), QStringLiteral("OH"),
        QStringLiteral("AH"), QStringLiteral("WHAT"), QStringLiteral("STOP"), QStringLiteral("RUN"),
        QStringLiteral("HELP"), QStringLiteral("WAIT"), QStringLiteral("NOW"), QStringLiteral("HUH")};
    return words;
}

} // namespace

bool TextTools::isCJK(const QString& text)
{
    bool found = false;
    forEachScalar(text, [&](char32_t c) { found = found || isCJKScalar(c); });
    return found;
}

// Keeps input order. A piece needs two letters, or one if it holds CJK, since a single such
// character can be a whole word.
QList<Line> TextTools::clean(const QList<Line>& lines)
{
    QList<Line> kept;
    for (const Line& line : lines) {
        // Compared in single precision, as the recognizer reports it; NaN fails.
        if (!(float(line.conf) >= 0.3f))
            continue;
        int letters = 0;
        int digits = 0;
        forEachScalar(line.text, [&](char32_t c) {
            if (isLetterOrMark(c))
                ++letters;
            else if (QChar::category(c) == QChar::Number_DecimalDigit)
                ++digits;
        });
        const bool enoughLetters = letters > 1 || (letters > 0 && isCJK(line.text));
        // Digits may be at most twice the letters: "AB1234" stays (4 against 4) and "AB12345" goes
        // (4 against 5).
        if (enoughLetters && 2 * letters >= digits)
            kept.append(line);
    }
    return kept;
}

QList<TextTools::Row> TextTools::rows(const QList<Line>& lines)
{
    // Sorting from the highest middle down means a piece can join the latest row or start a new
    // one; earlier rows need no second look.
    QList<Line> sorted = lines;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Line& a, const Line& b) { return midY(a.box) > midY(b.box); });
    QList<Row> result;
    for (const Line& line : std::as_const(sorted)) {
        if (!result.isEmpty()) {
            // Compared with the row's first (highest) piece, so a slanted run of pieces
            // cannot creep downwards into the next row.
            const Line& head = result.last().first();
            // The smaller height sets the limit, so a tall piece cannot pull in a small caption
            // beside its edge. Heights of 0.05 and 0.03 allow middles less than 0.018 apart.
            const double limit = 0.6 * std::min(head.box.height(), line.box.height());
            if (std::abs(midY(head.box) - midY(line.box)) < limit) {
                result.last().append(line);
                continue;
            }
        }
        result.append(Row{line});
    }
    // Left until the grouping is done, because the loop above relies on the first piece of a row
    // being its highest.
    for (Row& row : result)
        sortByMinX(row);
    return result;
}

QList<TextTools::Row> TextTools::subtitleRows(const QList<Row>& rows, double aspect)
{
    // Runs parallel to rows: a row without centred text leaves an empty entry, which the loops
    // below step over.
    QList<Row> cores;
    cores.reserve(rows.size());
    double tallest = 0;
    bool anyCore = false;
    for (const Row& row : rows) {
        cores.append(rowCore(row, aspect));
        if (!cores.last().isEmpty()) {
            anyCore = true;
            tallest = std::max(tallest, rowHeight(cores.last()));
        }
    }
    // With nothing centred there is no subtitle to anchor on, so the input comes back whole
    // instead of an empty list.
    if (!anyCore)
        return rows;

    // The lowest row of substantial size is the subtitle; a small caption below it is not.
    qsizetype bottom = cores.size() - 1;
    // The row that set tallest passes this test, so bottom ends on a valid index. With a tallest
    // core of 0.06, a caption of 0.03 is below the 0.036 needed and is passed over.
    while (bottom >= 0 && (cores[bottom].isEmpty() || rowHeight(cores[bottom]) < 0.6 * tallest))
        --bottom;

    QList<Row> result{cores[bottom]};
    for (qsizetype i = bottom - 1; i >= 0; --i) {
        const Row& above = cores[i];
        // An empty core does not end the climb; the distance test below still measures across the
        // space it leaves.
        if (above.isEmpty())
            continue;
        const Row& top = result.first();
        double aboveMinY = minY(above.first().box);
        for (const Line& l : above)
            aboveMinY = std::min(aboveMinY, minY(l.box));
        double topMaxY = maxY(top.first().box);
        for (const Line& l : top)
            topMaxY = std::max(topMaxY, maxY(l.box));
        const double topH = rowHeight(top);
        // Compares the lower edge of the upper row with the upper edge of the rows kept so far.
        // More than 1.1 row heights of space ends the subtitle.
        if (aboveMinY - topMaxY > 1.1 * topH)
            break;
        // Measured against the row directly below, not the bottom one, so sizes may change
        // gradually: 0.04, 0.05 and 0.06 going up give ratios of 1.25 and 1.2, and both pass.
        const double ratio = rowHeight(above) / std::max(0.0001, topH);
        if (ratio < 0.75 || ratio > 1.33)
            break;
        result.prepend(above);
    }
    return result;
}

// Takes two passes, because one CJK row anywhere switches off spaces and hyphen joining for the
// whole text, including the rows before it. Pieces inside a row are parted by a space in either
// case.
QString TextTools::join(const QList<Row>& rows)
{
    QStringList texts;
    texts.reserve(rows.size());
    bool spaced = true;
    for (const Row& row : rows) {
        QStringList parts;
        parts.reserve(row.size());
        for (const Line& l : row)
            parts.append(l.text);
        texts.append(parts.join(QLatin1Char(' ')));
        if (isCJK(texts.last()))
            spaced = false;
    }
    QString out;
    for (const QString& t : std::as_const(texts)) {
        if (out.isEmpty()) {
            // Rows ending in "some-" and starting with "thing" become "something". The hyphen goes
            // even if the word is normally written with one.
            out = t;
        } else if (spaced && out.endsWith(QLatin1Char('-'))) {
            // A word hyphenated across two rows is one word again.
            out.chop(1);
            out += t;
        } else {
            if (spaced)
                out += QLatin1Char(' ');
            out += t;
        }
    }
    return out.trimmed();
}

// Judges short text without CJK by three tests in turn. "HP 100" is junk for its few letters
// beside numbers, "MAP" for being short capitals that are not a known word, while "WAIT!" stays.
// Text with no letters or numbers at all is junk too, since no token can match.
bool TextTools::isJunk(const QString& text)
{
    if (isCJK(text))
        return false;
    int letters = 0;
    int numbers = 0;
    bool anyLower = false;
    QStringList tokens;
    QString token;
    forEachCluster(text, [&](QStringView ch) {
        if (isLetterChar(ch)) {
            ++letters;
            anyLower = anyLower || isLowercaseChar(ch);
            token += ch;
        } else {
            // Anything but a letter ends a token, so list words must match whole: "GO" is found in
            // "GO!" but not in "GOAL".
            if (!token.isEmpty())
                tokens.append(std::exchange(token, QString()));
        }
        if (isNumberChar(ch))
            ++numbers;
    });
    // Text that ends in a letter has no separator to close its last token.
    if (!token.isEmpty())
        tokens.append(token);

    // Comes before the word list, so "GO 5" is junk although GO is listed.
    if (letters <= 3 && numbers >= 1)
        return true;
    if (letters > 6)
        return false;
    if (anyLower)
        return false;
    const QStringList& words = dialogueWords();
    return std::none_of(tokens.begin(), tokens.end(), [&](const QString& t) { return words.contains(t); });
}

// Lower-cases the whole string before splitting it, as case mapping can change its length. Text
// made of punctuation alone gives an empty list.
TextTools::Chars TextTools::normalize(const QString& text)
{
    const QString lower = text.toLower();
    Chars out;
    out.reserve(lower.size());
    forEachCluster(lower, [&](QStringView ch) {
        if (!isLetterChar(ch) && !isNumberChar(ch))
            return;
        if (ch.size() == 1 && ch[0].unicode() < 0x80)
            out.append(ch.toString());
        else
            out.append(ch.toString().normalized(QString::NormalizationForm_C));
    });
    return out;
}

int TextTools::distance(const Chars& a, const Chars& b)
{
    // One key table serves both texts. Which one is converted first changes the id numbers but not
    // which characters are equal.
    CharKeys keys;
    return levenshtein(keys.keys(a), keys.keys(b));
}

// Two texts without letters or numbers normalize to the same empty list and count as similar; if
// just one is empty they differ.
bool TextTools::similar(const QString& a, const QString& b)
{
    const Chars x = normalize(a);
    const Chars y = normalize(b);
    if (x == y)
        return true;
    if (x.isEmpty() || y.isEmpty())
        return false;
    // The edit distance is at least the difference in length, so a large difference settles the
    // answer cheaply. With 12 characters a difference of 4 or more is refused here.
    const qsizetype m = std::max(x.size(), y.size());
    // Readings whose lengths differ this much cannot be close enough: skip the quadratic part.
    if (std::abs(x.size() - y.size()) > m / 6 + 1)
        return false;
    // The cap bounds the work on long texts; a subtitle differs early if it differs at all.
    constexpr qsizetype cap = 300;
    const int d = distance(x.mid(0, cap), y.mid(0, cap));
    // At 20 characters two edits pass (0.10) and three do not (0.15). Up to 8 characters a single
    // edit is already too much (1 / 8 = 0.125), so short texts must match exactly after
    // normalizing.
    return double(d) / double(std::min(m, cap)) <= 0.12;
}

// Joins pieces with a union-find over every pair. Closeness carries over: if A is near B and B
// near C, all three form one block even when A and C are far apart.
QList<TextBlock> TextTools::blocks(const QList<Line>& lines)
{
    const qsizetype n = lines.size();
    std::vector<qsizetype> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](qsizetype i) {
        while (parent[size_t(i)] != i) {
            // Points the entry at its grandparent on the way up, which keeps later searches short
            // without changing the group.
            parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
            i = parent[size_t(i)];
        }
        return i;
    };

    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            const QRectF& a = lines[i].box;
            const QRectF& b = lines[j].box;
            const double h = std::max(a.height(), b.height());
            // The space between the two boxes on this axis, or zero where they overlap. For pieces
            // 0.05 high, the limits below are a sideways gap under 0.06 and a vertical one under
            // 0.045.
            const double v = std::max(0.0, std::max(minY(a), minY(b)) - std::min(maxY(a), maxY(b)));
            const double g = std::max(0.0, std::max(minX(a), minX(b)) - std::min(maxX(a), maxX(b)));
            // Both gaps against the same height on purpose: a loose horizontal reach keeps
            // the words of a balloon together even in wide pictures.
            if (g < 1.2 * h && v < 0.9 * h)
                parent[size_t(find(i))] = find(j);
        }
    }

    // Blocks in the order their first piece appears, each listing its pieces in input order.
    QList<qsizetype> roots;
    // A hash has no dependable order, so roots records the order in which blocks appear.
    QHash<qsizetype, QList<Line>> members;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype r = find(i);
        auto it = members.find(r);
        if (it == members.end()) {
            roots.append(r);
            it = members.insert(r, {});
        }
        it->append(lines[i]);
    }

    QList<TextBlock> out;
    out.reserve(roots.size());
    for (qsizetype r : std::as_const(roots)) {
        const QList<Line>& pieces = members[r];
        QRectF box = pieces.first().box;
        for (const Line& l : pieces)
            box = Norm::unite(box, l.box);
        out.append(TextBlock{join(TextTools::rows(pieces)), box});
    }
    // Sorted by upper edge, highest first; blocks level with each other keep the order of their
    // first pieces.
    std::stable_sort(
        out.begin(), out.end(), [](const TextBlock& a, const TextBlock& b) { return maxY(a.box) > maxY(b.box); });
    return out;
}
