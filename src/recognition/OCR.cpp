#include "OCR.h"

#include "OcrEngine.h"

#include <unicode/uchar.h>

namespace {

struct WordRange {
    qsizetype from;
    qsizetype to;
};

QList<WordRange> wordsOf(const QString& s)
{
    QList<WordRange> words;
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < s.size()) {
        char32_t c = s[i].unicode();
        qsizetype len = 1;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            len = 2;
        }
        const bool space = u_isUWhiteSpace(UChar32(c));
        if (space && start >= 0) {
            words.append({start, i});
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
        i += len;
    }
    if (start >= 0)
        words.append({start, s.size()});
    return words;
}

} // namespace

QList<OCR::Piece> OCR::split(const Candidate& candidate, const QRectF& box)
{
    const QString& s = candidate.string;
    const QList<Piece> whole{Piece{s, box}};
    const QList<WordRange> words = wordsOf(s);

    QList<QRectF> boxes;
    boxes.reserve(words.size());
    for (const WordRange& w : words) {
        std::optional<QRectF> b = candidate.boxFor ? candidate.boxFor(w.from, w.to) : std::nullopt;
        if (!b)
            return whole;
        boxes.append(*b);
    }
    if (words.size() < 2)
        return whole;

    struct Group {
        qsizetype first;
        qsizetype last;
        QRectF box;
    };
    QList<Group> groups{{0, 0, boxes[0]}};
    // The gap limit is a fraction of the line's own height, in its own units: no aspect
    // correction, so the cut leans towards keeping words together in wide pictures.
    const double limit = 0.9 * box.height();
    for (qsizetype i = 1; i < words.size(); ++i) {
        Group& current = groups.last();
        const double gap = Norm::minX(boxes[i]) - Norm::maxX(current.box);
        if (gap > limit) {
            groups.append({i, i, boxes[i]});
        } else {
            current.last = i;
            current.box = Norm::unite(current.box, boxes[i]);
        }
    }
    if (groups.size() == 1)
        return whole;

    QList<Piece> pieces;
    pieces.reserve(groups.size());
    for (const Group& g : std::as_const(groups)) {
        const qsizetype from = words[g.first].from;
        pieces.append(Piece{s.mid(from, words[g.last].to - from), g.box});
    }
    return pieces;
}

QStringList OCR::models(const QString& lang)
{
    const QString set = OcrEngine::modelSet(lang);
    return set.isEmpty() ? QStringList{} : set.split(QLatin1Char('+'));
}

QList<Line> OCR::read(const QImage& image, const QString& lang)
{
    const QImage prepared = OcrEngine::prepare(image);
    if (prepared.isNull())
        return {};
    const QString set = OcrEngine::modelSet(lang);
    if (set.isEmpty())
        return OcrEngine::readAuto(prepared, OcrEngine::defaultAutoStrategy);
    return OcrEngine::read(prepared, set);
}

QList<Line> OCR::recognizeNow(const QImage& image, const QString& lang)
{
    try {
        return read(image, lang);
    } catch (...) {
        // Recognition never fails its caller: nothing read.
        return {};
    }
}

bool OCR::warmUp(const QString& lang)
{
    const QString set = OcrEngine::modelSet(lang);
    if (!set.isEmpty())
        return OcrEngine::warm(set);
    // Automatic detection reads with English first, then with every model.
    const bool english = OcrEngine::warm(QStringLiteral("eng"));
    return OcrEngine::warm(QString::fromLatin1(OcrEngine::combinedModelSet)) && english;
}
