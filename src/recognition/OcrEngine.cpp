#include "OcrEngine.h"

#include "Log.h"

#include "OCR.h"
#include "TextTools.h"

#include <QHash>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <omp.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Bigger pictures are scaled down first: screen text stays legible at this size and a
// huge picture cannot stall the recognition threads.
constexpr int maxSide = 4096;
constexpr qint64 maxPixels = 12'000'000;
// Tesseract reads lines under about 20 pixels poorly; a thin picture is enlarged.
constexpr int minHeightBeforeEnlarging = 48;

struct ThreadInstances {
    ThreadInstances()
    {
        // Debian's Tesseract uses OpenMP. Without a limit every line spins up a team of
        // threads that costs far more than it saves on a small band; turning nested and
        // outer parallelism off for this thread keeps a line at tens of milliseconds even
        // when the process was started without OMP_THREAD_LIMIT.
        omp_set_max_active_levels(0);
        omp_set_num_threads(1);
    }
    // A null entry remembers a model set that failed to load, so it is not retried on
    // every frame.
    QHash<QString, std::shared_ptr<tesseract::TessBaseAPI>> byModels;
};

ThreadInstances& instances()
{
    thread_local ThreadInstances local;
    return local;
}

tesseract::TessBaseAPI* instance(const QString& models)
{
    ThreadInstances& cache = instances();
    auto it = cache.byModels.find(models);
    if (it != cache.byModels.end())
        return it->get();

    auto api = std::make_shared<tesseract::TessBaseAPI>();
    // Tesseract's own diagnostics would land on our standard output and error; the
    // diagnostic runs print only their results.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    const QByteArray lang = models.toUtf8();
    const int rc = api->Init(nullptr, lang.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    if (rc != 0) {
        // Once per model set and recognition thread: the failure is remembered below.
        qCWarning(lcOcr) << "Tesseract could not load the models" << models << "- their pictures read as empty";
        cache.byModels.insert(models, nullptr);
        return nullptr;
    }
    // We invert light text ourselves; Tesseract's own retry on inverted words doubles
    // the time of every dark band.
    api->SetVariable("tessedit_do_invert", "0");
    cache.byModels.insert(models, api);
    return api.get();
}

bool isSpacelessScript(char32_t c)
{
    // Han, kana and the CJK punctuation and full-width forms are written without spaces;
    // Hangul is not (Korean separates words with spaces).
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
        return true;
    return false;
}

char32_t lastScalar(const QString& s) { return s.isEmpty() ? 0 : s.toUcs4().constLast(); }
char32_t firstScalar(const QString& s) { return s.isEmpty() ? 0 : s.toUcs4().constFirst(); }

struct TessWord {
    QString text;
    QRect px; // left, top, right (exclusive), bottom (exclusive) in the prepared picture
    double conf = 0;
};

QRectF normalized(const QRect& px, int w, int h)
{
    const double l = px.left();
    const double t = px.top();
    const double r = px.right() + 1;
    const double b = px.bottom() + 1;
    return {l / w, (h - b) / h, (r - l) / w, (b - t) / h};
}

// Builds one line's text from its words and cuts it where words stand far apart.
void appendLine(QList<Line>& out, const std::vector<TessWord>& words, const QRect& linePx, double conf, int w, int h)
{
    if (words.empty())
        return;
    QString s;
    QList<Word> spans;
    for (size_t i = 0; i < words.size(); ++i) {
        const TessWord& word = words[i];
        if (i > 0) {
            const TessWord& prev = words[i - 1];
            // Tesseract puts a space between every pair of CJK characters; text written
            // without spaces is rejoined, unless the characters stand far apart (a name
            // tag beside the line must stay separable).
            // Hangul keeps Tesseract's spaces: Korean separates words.
            const bool spaceless
                = isSpacelessScript(lastScalar(prev.text)) && isSpacelessScript(firstScalar(word.text));
            const int gap = word.px.left() - (prev.px.right() + 1);
            if (!spaceless || gap > linePx.height() * 0.9)
                s += QLatin1Char(' ');
        }
        const qsizetype from = s.size();
        s += word.text;
        spans.append(Word{from, s.size(), normalized(word.px, w, h), word.conf});
    }
    out.append(OCR::pieces(s, spans, normalized(linePx, w, h), conf));
}

QString takeText(char* text)
{
    const QString s = QString::fromUtf8(text).trimmed();
    delete[] text;
    return s;
}

QList<Line> collect(tesseract::TessBaseAPI& api, int w, int h)
{
    QList<Line> out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return out;
    std::vector<TessWord> words;
    QRect linePx;
    double conf = 0;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            appendLine(out, words, linePx, conf, w, h);
            words.clear();
            int l = 0, t = 0, r = 0, b = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
            linePx = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
            conf = std::clamp(double(it->Confidence(tesseract::RIL_TEXTLINE)) / 100.0, 0.0, 1.0);
        }
        const QString text = takeText(it->GetUTF8Text(tesseract::RIL_WORD));
        if (text.isEmpty())
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        const double wordConf = std::clamp(double(it->Confidence(tesseract::RIL_WORD)) / 100.0, 0.0, 1.0);
        words.push_back(TessWord{text, QRect(QPoint(l, t), QPoint(r - 1, b - 1)), wordConf});
    } while (it->Next(tesseract::RIL_WORD));
    appendLine(out, words, linePx, conf, w, h);
    return out;
}

// Once the picture is binarized, one uniform block reads every script best and fastest;
// sparse-text mode split Hangul words apart and dropped short ones.
constexpr tesseract::PageSegMode segmentation = tesseract::PSM_SINGLE_BLOCK;

int otsuThreshold(const std::array<qint64, 256>& hist, qint64 total)
{
    double sumAll = 0;
    for (int i = 0; i < 256; ++i)
        sumAll += double(i) * double(hist[size_t(i)]);
    double sumBelow = 0;
    qint64 below = 0;
    double best = -1;
    int threshold = 127;
    for (int t = 0; t < 256; ++t) {
        below += hist[size_t(t)];
        if (below == 0)
            continue;
        const qint64 above = total - below;
        if (above == 0)
            break;
        sumBelow += double(t) * double(hist[size_t(t)]);
        const double meanBelow = sumBelow / double(below);
        const double meanAbove = (sumAll - sumBelow) / double(above);
        const double between = double(below) * double(above) * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

// Script of the text a reading produced, by its letters.
enum class Script { None, Latin, Hangul, Kana, Han, Other };

struct ScriptCount {
    int latin = 0, hangul = 0, kana = 0, han = 0, other = 0;
    double conf = 0; // mean line confidence, weighted by letters
    int letters() const { return latin + hangul + kana + han + other; }
};

ScriptCount countScripts(const QList<Line>& lines)
{
    ScriptCount c;
    double weighted = 0;
    for (const Line& line : lines) {
        int lineLetters = 0;
        for (char32_t ch : line.text.toUcs4()) {
            if (!u_isalpha(UChar32(ch)))
                continue;
            ++lineLetters;
            UErrorCode err = U_ZERO_ERROR;
            const UScriptCode sc = uscript_getScript(UChar32(ch), &err);
            if (sc == USCRIPT_LATIN)
                ++c.latin;
            else if (sc == USCRIPT_HANGUL)
                ++c.hangul;
            else if (sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA)
                ++c.kana;
            else if (sc == USCRIPT_HAN)
                ++c.han;
            else
                ++c.other;
        }
        weighted += line.conf * lineLetters;
    }
    c.conf = c.letters() > 0 ? weighted / c.letters() : 0;
    return c;
}

// English is the common case under auto and the cheapest model: a confident reading
// with Latin letters ends the search at once. CJK text read with the English model comes
// out as a few unsure letters.
bool isConfidentLatin(const ScriptCount& c) { return c.latin > 0 && c.latin * 2 >= c.letters() && c.conf >= 0.80; }

QList<Line> cascade(const QImage& prepared)
{
    QList<Line> english = OcrEngine::read(prepared, QStringLiteral("eng"));
    const ScriptCount en = countScripts(english);
    if (isConfidentLatin(en))
        return english;

    // Korean is next cheapest and its reading of anything else holds few confident
    // Hangul letters.
    QList<Line> korean = OcrEngine::read(prepared, QStringLiteral("kor+eng"));
    const ScriptCount ko = countScripts(korean);
    if (ko.hangul > 0 && ko.hangul * 2 >= ko.letters() && ko.conf >= 0.70)
        return korean;

    // Japanese reads kana and most common kanji; kana settle it. Kanji alone are read
    // again with the Chinese models.
    QList<Line> japanese = OcrEngine::read(prepared, QStringLiteral("jpn+eng"));
    const ScriptCount ja = countScripts(japanese);
    if (ja.kana > 0 && ja.conf >= 0.5)
        return japanese;
    if (ja.han > 0 && ja.han * 2 >= ja.letters()) {
        QList<Line> chinese = OcrEngine::read(prepared, QStringLiteral("chi_sim+chi_tra+eng"));
        if (countScripts(chinese).conf >= ja.conf)
            return chinese;
        return japanese;
    }

    // Nothing convincing: the most confident reading that holds any letters.
    std::array<std::pair<ScriptCount, QList<Line>*>, 3> all{{{en, &english}, {ko, &korean}, {ja, &japanese}}};
    std::pair<ScriptCount, QList<Line>*>* best = nullptr;
    for (auto& r : all) {
        if (r.first.letters() > 0 && (!best || r.first.conf > best->first.conf))
            best = &r;
    }
    return best ? *best->second : QList<Line>{};
}

QList<Line> scriptDetection(const QImage& prepared)
{
    tesseract::TessBaseAPI* osd = instance(QStringLiteral("osd"));
    QString models = QStringLiteral("eng");
    if (osd) {
        osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        osd->SetImage(prepared.constBits(), prepared.width(), prepared.height(), 1, int(prepared.bytesPerLine()));
        osd->SetSourceResolution(70);
        int degrees = 0;
        float degreesConf = 0;
        const char* script = nullptr;
        float scriptConf = 0;
        if (osd->DetectOrientationScript(&degrees, &degreesConf, &script, &scriptConf) && script) {
            const QString name = QString::fromLatin1(script);
            if (name == QLatin1String("Hangul"))
                models = QStringLiteral("kor+eng");
            else if (name == QLatin1String("Japanese") || name == QLatin1String("Katakana")
                || name == QLatin1String("Hiragana"))
                models = QStringLiteral("jpn+eng");
            else if (name == QLatin1String("Han"))
                models = QStringLiteral("chi_sim+chi_tra+eng");
        }
        osd->Clear();
    }
    return OcrEngine::read(prepared, models);
}

} // namespace

QString OcrEngine::modelSet(const QString& lang)
{
    if (lang == QLatin1String("en"))
        return QStringLiteral("eng");
    if (lang == QLatin1String("ja"))
        return QStringLiteral("jpn+eng");
    if (lang == QLatin1String("zh"))
        return QStringLiteral("chi_sim+chi_tra+eng");
    if (lang == QLatin1String("ko"))
        return QStringLiteral("kor+eng");
    return {};
}

QImage OcrEngine::prepare(const QImage& image)
{
    if (image.isNull() || image.width() < 4 || image.height() < 4)
        return {};
    QImage img = image;
    if (img.width() > maxSide || img.height() > maxSide || qint64(img.width()) * img.height() > maxPixels) {
        const double scale = std::min({double(maxSide) / img.width(), double(maxSide) / img.height(),
            std::sqrt(double(maxPixels) / (double(img.width()) * img.height()))});
        img = img.scaled(std::max(1, int(img.width() * scale)), std::max(1, int(img.height() * scale)),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage grey = img.convertToFormat(QImage::Format_Grayscale8);
    if (grey.height() < minHeightBeforeEnlarging && grey.width() * 2 <= maxSide)
        grey = grey.scaled(grey.width() * 2, grey.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Game subtitles are light text over a dark or busy scene; Tesseract reads dark text
    // on a light ground. A picture that is dark overall is taken to carry light text.
    std::array<qint64, 256> hist{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++hist[row[x]];
    }
    const qint64 total = qint64(grey.width()) * grey.height();
    qint64 seen = 0;
    int median = 0;
    while (median < 255 && (seen += hist[size_t(median)]) * 2 < total)
        ++median;
    if (median < 128) {
        grey.invertPixels();
        std::reverse(hist.begin(), hist.end());
    }

    // Binarize ourselves: over a busy scene Tesseract's own global threshold lets the
    // scenery merge with the strokes, which ruins CJK characters in particular. Text is
    // the extreme class, so when the darker side of the first split holds much more than
    // strokes (scenery of middle brightness), it is split once more and only its darkest
    // part kept. On a plain ground that side is just the strokes and their anti-aliased
    // edges, which stay whole so small text keeps its shape.
    const int ground = otsuThreshold(hist, total);
    std::array<qint64, 256> darkSide{};
    qint64 darkTotal = 0;
    for (int i = 0; i <= ground; ++i) {
        darkSide[size_t(i)] = hist[size_t(i)];
        darkTotal += hist[size_t(i)];
    }
    int cut = ground;
    if (darkTotal > 0) {
        const int refined = otsuThreshold(darkSide, darkTotal);
        qint64 darkest = 0;
        for (int i = 0; i <= refined; ++i)
            darkest += hist[size_t(i)];
        const qint64 middle = darkTotal - darkest;
        if (middle >= 3 * darkest && middle * 20 >= total)
            cut = refined;
    }
    std::array<uchar, 256> lut{};
    for (int i = 0; i < 256; ++i)
        lut[size_t(i)] = i <= cut ? 0 : 255;
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = lut[row[x]];
    }
    return grey;
}

QList<Line> OcrEngine::read(const QImage& prepared, const QString& modelSet)
{
    if (prepared.isNull())
        return {};
    tesseract::TessBaseAPI* api = instance(modelSet);
    if (!api)
        return {};
    api->SetPageSegMode(segmentation);
    api->SetImage(prepared.constBits(), prepared.width(), prepared.height(), 1, int(prepared.bytesPerLine()));
    api->SetSourceResolution(70);
    QList<Line> out;
    if (api->Recognize(nullptr) == 0)
        out = collect(*api, prepared.width(), prepared.height());
    // Drop the picture and the page results; the loaded models stay.
    api->Clear();
    return out;
}

QList<Line> OcrEngine::readAuto(const QImage& prepared, AutoStrategy strategy)
{
    if (prepared.isNull())
        return {};
    switch (strategy) {
    case AutoStrategy::Cascade:
        return cascade(prepared);
    case AutoStrategy::Combined:
        return read(prepared, QString::fromLatin1(combinedModelSet));
    case AutoStrategy::EnglishThenCombined: {
        QList<Line> english = read(prepared, QStringLiteral("eng"));
        if (isConfidentLatin(countScripts(english)))
            return english;
        return read(prepared, QString::fromLatin1(combinedModelSet));
    }
    case AutoStrategy::ScriptDetection:
        return scriptDetection(prepared);
    }
    return {};
}

bool OcrEngine::confidentLatin(const QList<Line>& lines) { return isConfidentLatin(countScripts(lines)); }

bool OcrEngine::confidentChinese(const QList<Line>& lines)
{
    // Kana and Hangul are nearly absent from the Chinese model's characters: what it makes
    // of a Japanese or Korean line holds few characters, or unsure look-alikes. Traditional
    // lines come out less sure than simplified ones (0.68–0.9 over busy scenery), yet far
    // better than any Tesseract reading of them there.
    const ScriptCount c = countScripts(lines);
    return c.han > 0 && c.kana == 0 && c.hangul == 0 && c.han * 2 >= c.letters() && c.conf >= 0.6;
}

bool OcrEngine::warm(const QString& modelSet) { return instance(modelSet) != nullptr; }

void OcrEngine::releaseThreadInstances() { instances().byModels.clear(); }
