#include "SceneryFilter.h"

#include "TextTools.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// The widest gap inside a subtitle row, in subtitle heights: the assembly rules' own.
constexpr double maxGap = 1.6;
// Punctuation stands next to the word it belongs to (a dash and a space before a line).
constexpr double maxPunctuationGap = 1.0;
// Words of one subtitle differ in height (x-height words beside capitals and
// descenders, about 0.6) but not by this much.
constexpr double minHeightRatio = 0.45;
constexpr double maxHeightRatio = 1.8;
// A subtitle word holds about as many pixels of the fill colour as the others; line art
// read as letters holds almost none.
constexpr double minFillShare = 0.3;
constexpr int fillDistance = 90; // summed over the three channels
// Subtitle outlines are dark and a few pixels wide.
constexpr int darkLuma = 80;
constexpr int outlineReach = 3;
// Punctuation is small: its column holds far less fill than a word's.
constexpr double minPunctuationShare = 0.1;
// The brightest pixels of the subtitle's words are its fill (white or yellow inside a dark
// outline).
constexpr double fillQuantile = 0.88;
// An end word this unsure and this short is a guess at scenery.
constexpr double unsureEnd = 0.3;
constexpr int shortWord = 3;
// Words the recognizer is this sure of tell the subtitle's height and colour.
constexpr double trusted = 0.5;

// Punctuation that may open a subtitle, and punctuation that may close it or stand
// inside it.
const QString& opening()
{
    static const QString s = QStringLiteral("“‘「『（(《〈【[-—–♪～~\"'¿¡");
    return s;
}
const QString& closing()
{
    static const QString s = QStringLiteral("，。、！？：；…‥”’」』）)》〉】],.!?:;\"'-—–~～♪·・");
    return s;
}

struct Token {
    qsizetype piece; // index in the row
    qsizetype from; // range in the piece's text
    qsizetype to;
    QRectF box;
    double conf;
    QString text;
    int alnum; // letters and digits
    bool cjk;
};

int alnumCount(const QString& s)
{
    int n = 0;
    for (char32_t c : s.toUcs4()) {
        if (u_isalnum(UChar32(c)))
            ++n;
    }
    return n;
}

bool allIn(const QString& s, const QString& set)
{
    for (QChar c : s) {
        if (!c.isSpace() && !set.contains(c))
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The pixels a normalized (y-up) box covers.
QRect pixelsOf(const QRectF& box, const QImage& picture)
{
    const double w = picture.width();
    const double h = picture.height();
    const int x0 = int(std::floor(Norm::minX(box) * w));
    const int x1 = int(std::ceil(Norm::maxX(box) * w));
    const int y0 = int(std::floor((1.0 - Norm::maxY(box)) * h));
    const int y1 = int(std::ceil((1.0 - Norm::minY(box)) * h));
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & picture.rect();
}

int luma(QRgb c) { return (qRed(c) * 77 + qGreen(c) * 150 + qBlue(c) * 29) >> 8; }

std::optional<QRgb> fillOf(const QImage& picture, const std::vector<QRectF>& boxes)
{
    std::array<qint64, 256> hist{};
    qint64 total = 0;
    for (const QRectF& b : boxes) {
        const QRect r = pixelsOf(b, picture);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x)
                ++hist[size_t(luma(row[x]))];
        }
        total += qint64(r.width()) * r.height();
    }
    if (total == 0)
        return std::nullopt;
    int threshold = 255;
    qint64 above = 0;
    while (threshold > 0 && double(above + hist[size_t(threshold)]) <= (1.0 - fillQuantile) * double(total))
        above += hist[size_t(threshold--)];
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (const QRectF& area : boxes) {
        const QRect box = pixelsOf(area, picture);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = box.left(); x <= box.right(); ++x) {
                if (luma(row[x]) >= threshold) {
                    r += qRed(row[x]);
                    g += qGreen(row[x]);
                    b += qBlue(row[x]);
                    ++n;
                }
            }
        }
    }
    if (n == 0)
        return std::nullopt;
    return qRgb(int(r / n), int(g / n), int(b / n));
}

// The share of a box's pixels that are of the fill colour and lie next to a dark pixel:
// subtitle strokes inside their outline. A light sky or a glint without an outline has
// the colour but not the edge.
double fillShare(const QImage& picture, const QRectF& box, QRgb fill)
{
    const QRect r = pixelsOf(box, picture);
    if (r.isEmpty())
        return 0;
    const QRect all = picture.rect();
    auto dark = [&](int x, int y) {
        return all.contains(x, y) && luma(reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x]) < darkLuma;
    };
    qint64 near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = row[x];
            if (std::abs(qRed(c) - qRed(fill)) + std::abs(qGreen(c) - qGreen(fill)) + std::abs(qBlue(c) - qBlue(fill))
                > fillDistance)
                continue;
            for (int d = 1; d <= outlineReach; ++d) {
                if (dark(x - d, y) || dark(x + d, y) || dark(x, y - d) || dark(x, y + d)) {
                    ++near;
                    break;
                }
            }
        }
    }
    return double(near) / (double(r.width()) * r.height());
}

QList<Token> tokensOf(const TextTools::Row& row)
{
    QList<Token> tokens;
    for (qsizetype p = 0; p < row.size(); ++p) {
        const Line& line = row[p];
        if (line.words.isEmpty()) {
            tokens.append(Token{p, 0, line.text.size(), line.box, line.conf, line.text, alnumCount(line.text),
                TextTools::isCJK(line.text)});
            continue;
        }
        for (const Word& w : line.words) {
            // Within the text whatever the recognizer said, so cutting can never reach past it.
            const qsizetype from = std::clamp<qsizetype>(w.from, 0, line.text.size());
            const qsizetype to = std::clamp<qsizetype>(w.to, from, line.text.size());
            const QString text = line.text.mid(from, to - from);
            tokens.append(Token{p, from, to, w.box, w.conf, text, alnumCount(text), TextTools::isCJK(text)});
        }
    }
    std::stable_sort(tokens.begin(), tokens.end(),
        [](const Token& a, const Token& b) { return Norm::minX(a.box) < Norm::minX(b.box); });
    return tokens;
}

bool centred(const Token& t) { return t.alnum > 0 && Norm::minX(t.box) < 0.6 && Norm::maxX(t.box) > 0.4; }

// The word the subtitle is built around: in the piece the assembly rules anchor the row
// on (of the pieces they keep, the tallest that reaches into the middle fifth, the
// leftmost of equals), the word on the picture's centre line, else the nearest one to it.
std::optional<qsizetype> anchorOf(const QList<Token>& tokens, const TextTools::Row& row)
{
    std::optional<qsizetype> piece;
    for (const Token& t : tokens) {
        if (!centred(t) || TextTools::clean({row[t.piece]}).isEmpty())
            continue;
        const double h = row[t.piece].box.height();
        if (!piece || h > row[*piece].box.height()
            || (h == row[*piece].box.height() && row[t.piece].box.x() < row[*piece].box.x()))
            piece = t.piece;
    }
    std::optional<qsizetype> best;
    double bestDistance = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!piece || t.piece != *piece || !centred(t))
            continue;
        const double d = Norm::minX(t.box) <= 0.5 && Norm::maxX(t.box) >= 0.5 ? 0 : std::abs(t.box.center().x() - 0.5);
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Which tokens of a row form the subtitle: a range around the anchor.
struct Judge {
    const QImage& picture;
    const QList<Token>& tokens;
    double height = 0; // the subtitle's, normalized
    double bandY = 0; // the subtitle piece's lower edge and height, normalized
    double bandHeight = 0;
    double aspect = 1;
    std::optional<QRgb> fill;
    double share = 0; // of outlined fill in the subtitle's best-filled word

    // The fill colour's share of a token's column across the subtitle's row: Tesseract's
    // boxes of CJK words are often far too short or too long, their columns are not.
    QRectF column(const Token& t) const { return QRectF(t.box.x(), bandY, t.box.width(), bandHeight); }
    double shareOf(const Token& t) const { return fill ? fillShare(picture, column(t), *fill) : 0; }

    bool alike(const Token& t) const
    {
        if (t.alnum == 0)
            return !fill || share <= 0.02 || shareOf(t) >= minPunctuationShare * share;
        // Heights of CJK words are as unreliable as their boxes.
        const double ratio = t.box.height() / height;
        if (!t.cjk && (ratio < minHeightRatio || ratio > maxHeightRatio))
            return false;
        return !fill || share <= 0.02 || shareOf(t) >= minFillShare * share;
    }

    // An unsure scrap of Latin letters; Tesseract is unsure of real CJK words over busy
    // scenery as often as of scraps.
    static bool scrap(const Token& t) { return !t.cjk && t.alnum <= shortWord && t.conf < unsureEnd; }

    // Gap between two boxes in subtitle heights, whichever side b lies on.
    double gap(const QRectF& a, const QRectF& b) const
    {
        const double dx = std::max(Norm::minX(b) - Norm::maxX(a), Norm::minX(a) - Norm::maxX(b));
        return dx * aspect / height;
    }

    qsizetype extend(qsizetype anchor, int step) const
    {
        const QString& endMarks = step > 0 ? closing() : opening();
        qsizetype kept = anchor;
        QRectF edge = tokens[anchor].box;
        QList<qsizetype> pending; // punctuation after the last word kept
        for (qsizetype i = anchor + step; i >= 0 && i < tokens.size(); i += step) {
            const Token& t = tokens[i];
            const double g = gap(edge, t.box);
            if (g > maxGap)
                break;
            if (t.alnum > 0) {
                if (!alike(t))
                    break;
                kept = i;
                pending.clear();
                edge = t.box;
                continue;
            }
            if (g > maxPunctuationGap || !allIn(t.text, opening() + closing()) || !alike(t))
                break;
            pending.append(i);
            edge = t.box;
        }
        // Punctuation at the row's end stays only where a line can end (or begin) with it.
        for (qsizetype i : pending) {
            if (!allIn(tokens[i].text, endMarks))
                break;
            kept = i;
        }
        // An unsure scrap at the end goes, and the punctuation that hung on it.
        for (;;) {
            qsizetype lastWord = kept;
            while (lastWord != anchor && tokens[lastWord].alnum == 0)
                lastWord -= step;
            if (lastWord == anchor || !scrap(tokens[lastWord]))
                break;
            kept = lastWord - step;
            while (kept != anchor && tokens[kept].alnum == 0)
                kept -= step;
        }
        return kept;
    }
};

QList<Line> filterRow(const TextTools::Row& row, const QImage& picture)
{
    std::optional<qsizetype> anchor = anchorOf(tokensOf(row), row);
    if (!anchor)
        return row;
    // Pieces lying over the subtitle's own piece are another reading of the same place:
    // scenery just above or below the subtitle, close enough to share its row.
    const qsizetype subtitlePiece = tokensOf(row)[*anchor].piece;
    const QRectF subtitleBox = row[subtitlePiece].box;
    TextTools::Row beside;
    for (qsizetype p = 0; p < row.size(); ++p) {
        const QRectF& b = row[p].box;
        const double overlap
            = std::min(Norm::maxX(b), Norm::maxX(subtitleBox)) - std::max(Norm::minX(b), Norm::minX(subtitleBox));
        if (p == subtitlePiece || overlap <= 0.2 * std::min(b.width(), subtitleBox.width()))
            beside.append(row[p]);
    }
    const QList<Token> tokens = tokensOf(beside);
    anchor = anchorOf(tokens, beside);
    if (!anchor)
        return beside;

    // The subtitle's measures, from the sure words of the anchor's own piece near the
    // middle (scenery misread as words lies at the ends, and may be read surely).
    std::vector<const Token*> sure;
    for (const Token& t : tokens) {
        if (t.piece == tokens[*anchor].piece && t.alnum > 0 && t.conf >= trusted && Norm::minX(t.box) < 0.65
            && Norm::maxX(t.box) > 0.35)
            sure.push_back(&t);
    }
    if (sure.empty())
        sure.push_back(&tokens[*anchor]);
    std::vector<double> heights;
    for (const Token* t : sure)
        heights.push_back(t->box.height());

    Judge judge{picture, tokens};
    judge.height = std::max(1e-6, median(heights));
    judge.bandY = beside[tokens[*anchor].piece].box.y();
    judge.bandHeight = beside[tokens[*anchor].piece].box.height();
    judge.aspect = double(picture.width()) / std::max(1, picture.height());
    std::vector<QRectF> columns;
    for (const Token* t : sure)
        columns.push_back(judge.column(*t));
    judge.fill = fillOf(picture, columns);
    if (judge.fill) {
        std::vector<double> shares;
        for (const Token* t : sure)
            shares.push_back(judge.shareOf(*t));
        // The best-filled word: a misread word among the sure ones cannot raise it.
        judge.share = *std::max_element(shares.begin(), shares.end());
    }
    const qsizetype lo = judge.extend(*anchor, -1);
    const qsizetype hi = judge.extend(*anchor, +1);
    // Symbols stuck to the outer words ("toast)=*", "keys?:.°") go too, unless a line can
    // begin or end with them.
    auto isEnd = [](const QString& marks, QChar c) { return c.isLetterOrNumber() || c.isMark() || marks.contains(c); };
    qsizetype loFrom = tokens[lo].from;
    if (tokens[lo].alnum > 0) {
        while (loFrom < tokens[lo].to && !isEnd(opening(), beside[tokens[lo].piece].text.at(loFrom)))
            ++loFrom;
    }
    qsizetype hiTo = tokens[hi].to;
    if (tokens[hi].alnum > 0) {
        while (hiTo > tokens[hi].from && !isEnd(closing(), beside[tokens[hi].piece].text.at(hiTo - 1)))
            --hiTo;
    }

    // Each piece keeps its words inside the range.
    QList<Line> out;
    for (qsizetype p = 0; p < beside.size(); ++p) {
        const Line& line = beside[p];
        std::optional<qsizetype> from, to;
        std::optional<QRectF> box;
        int keptTokens = 0;
        int allTokens = 0;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.piece != p)
                continue;
            ++allTokens;
            if (i < lo || i > hi)
                continue;
            ++keptTokens;
            QRectF b = t.box;
            qsizetype tFrom = t.from;
            qsizetype tTo = t.to;
            if (i == lo || i == hi) {
                // The box loses the share of the word the symbols took.
                tFrom = i == lo ? loFrom : t.from;
                tTo = i == hi ? hiTo : t.to;
                const double per = b.width() / double(std::max<qsizetype>(1, t.to - t.from));
                b = QRectF(b.x() + per * double(tFrom - t.from), b.y(), per * double(tTo - tFrom), b.height());
            }
            from = from ? std::min(*from, tFrom) : tFrom;
            to = to ? std::max(*to, tTo) : tTo;
            box = box ? Norm::unite(*box, b) : b;
        }
        if (keptTokens == 0)
            continue;
        if (keptTokens == allTokens && *from == 0 && *to == line.text.size()) {
            out.append(line);
            continue;
        }
        Line cut{line.text.mid(*from, *to - *from), *box, line.conf};
        for (const Word& w : line.words) {
            if (w.from >= *from && w.to <= *to)
                cut.words.append(Word{w.from - *from, w.to - *from, w.box, w.conf});
        }
        out.append(cut);
    }
    return out;
}

} // namespace

QList<Line> SceneryFilter::apply(const QList<Line>& lines, const QImage& picture)
{
    if (picture.isNull() || lines.isEmpty())
        return lines;
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    QList<Line> out;
    for (const TextTools::Row& row : TextTools::rows(lines))
        out.append(filterRow(row, rgb));
    return out;
}
