#include "OCR.h"

#include "ChineseOcr.h"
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

QList<Line> OCR::pieces(const QString& text, const QList<Word>& words, const QRectF& box, double conf)
{
    Candidate candidate;
    candidate.string = text;
    candidate.boxFor = [&words](qsizetype from, qsizetype to) -> std::optional<QRectF> {
        std::optional<QRectF> united;
        for (const Word& w : words) {
            if (w.from >= from && w.to <= to)
                united = united ? Norm::unite(*united, w.box) : w.box;
        }
        return united;
    };
    QList<Line> out;
    qsizetype searchFrom = 0;
    for (const Piece& piece : split(candidate, box)) {
        // Pieces come in order and never overlap; the whole line is one piece at 0.
        const qsizetype at = piece.text == text ? 0 : text.indexOf(piece.text, searchFrom);
        const qsizetype end = at + piece.text.size();
        searchFrom = end;
        QList<Word> own;
        for (const Word& w : words) {
            if (at >= 0 && w.from >= at && w.to <= end)
                own.append(Word{w.from - at, w.to - at, w.box, w.conf});
        }
        out.append(Line{piece.text, piece.box, conf, own});
    }
    return out;
}

QStringList OCR::models(const QString& lang)
{
    const QString set = OcrEngine::modelSet(lang);
    return set.isEmpty() ? QStringList{} : set.split(QLatin1Char('+'));
}

namespace {

// A traditional line keeps its script: the Chinese model knows most traditional characters
// but not all, and reads the missing ones as their simplified forms.
QList<Line> inScriptOfLine(QList<Line> lines)
{
    for (Line& line : lines) {
        if (!ChineseOcr::isTraditional(line.text))
            continue;
        // Character by character, so the words' ranges stay true.
        QString text;
        for (qsizetype i = 0; i < line.text.size(); ++i) {
            const QString c = line.text.mid(i, 1);
            const QString t = ChineseOcr::toTraditional(c);
            text += t.size() == 1 ? t : c;
        }
        line.text = text;
    }
    return lines;
}

// How many characters a reading holds for the room its lines take, counting a CJK
// character as about as wide as its line is high. The Chinese network has no kana and no
// Hangul: it drops them, so "ちょっと待ってください" comes back as a sure "待" alone.
double fill(const QList<Line>& lines, QSize picture)
{
    double room = 0;
    qsizetype chars = 0;
    for (const Line& line : lines) {
        const double h = line.box.height() * picture.height();
        if (h > 0)
            room += line.box.width() * picture.width() / h;
        chars += line.text.size();
    }
    return room > 0 ? double(chars) / room : 0;
}

} // namespace

QList<Line> OCR::read(const QImage& image, const QString& lang, const QString& chineseModels)
{
    // Models that do not load leave Chinese to Tesseract, as missing ones do.
    const bool chinese = !chineseModels.isEmpty() && ChineseOcr::warm(chineseModels);
    if (chinese && lang == QLatin1String("zh"))
        return inScriptOfLine(ChineseOcr::read(image, chineseModels));
    const QImage prepared = OcrEngine::prepare(image);
    if (prepared.isNull())
        return {};
    const QString set = OcrEngine::modelSet(lang);
    if (!set.isEmpty())
        return OcrEngine::read(prepared, set);
    if (!chinese)
        return OcrEngine::readAuto(prepared, OcrEngine::defaultAutoStrategy);

    // Automatic detection: English first, as with Tesseract alone; then the Chinese
    // recognizer, whose reading of Japanese or Korean is unsure; then every Tesseract model.
    QList<Line> english = OcrEngine::read(prepared, QStringLiteral("eng"));
    if (OcrEngine::confidentLatin(english))
        return english;
    int regions = 0;
    QList<Line> zh = ChineseOcr::read(image, chineseModels, &regions);
    if (regions == 0)
        // Its detector found no text at all: nothing for the slower readings either.
        return english;
    // Read Chinese fills its lines (0.9–1.1 characters per line height); Japanese read by
    // the Chinese network stays under 0.6.
    if (OcrEngine::confidentChinese(zh) && fill(zh, image.size()) >= 0.75)
        return inScriptOfLine(zh);
    return OcrEngine::read(prepared, QString::fromLatin1(OcrEngine::combinedModelSet));
}

QList<Line> OCR::recognizeNow(const QImage& image, const QString& lang, const QString& chineseModels)
{
    try {
        return read(image, lang, chineseModels);
    } catch (...) {
        // Recognition never fails its caller: nothing read.
        return {};
    }
}

bool OCR::warmUp(const QString& lang, const QString& chineseModels)
{
    const bool chinese = !chineseModels.isEmpty();
    if (chinese && lang == QLatin1String("zh"))
        return ChineseOcr::warm(chineseModels);
    const QString set = OcrEngine::modelSet(lang);
    if (!set.isEmpty())
        return OcrEngine::warm(set);
    // Automatic detection reads with English first, then the Chinese recognizer, then with
    // every model.
    const bool english = OcrEngine::warm(QStringLiteral("eng"));
    const bool zh = !chinese || ChineseOcr::warm(chineseModels);
    return OcrEngine::warm(QString::fromLatin1(OcrEngine::combinedModelSet)) && english && zh;
}
