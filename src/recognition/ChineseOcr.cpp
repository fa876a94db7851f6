#include "ChineseOcr.h"

#include "Log.h"
#include "OCR.h"
#include "TextMask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <unicode/translit.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// What PP-OCRv4 was trained with: detection on ImageNet-normalised BGR, recognition on
// crops 48 pixels high scaled to -1 … 1, at least 320 wide.
const cv::Scalar detMean(0.485, 0.456, 0.406);
const cv::Scalar detStd(0.229, 0.224, 0.225);
constexpr int recHeight = 48;
constexpr int recMinWidth = 320;
// A very long line is read at most this wide; longer crops are squeezed.
constexpr int recMaxWidth = 48 * 40;
// The recognition network turns every 8 columns of its input into one step.
constexpr int recStep = 8;

// PaddleOCR's detection post-processing: pixels above 0.3 are text, a region is kept when
// its mean probability reaches 0.6, and the region (the shrunk core of a line) is grown
// back by area × 1.5 / perimeter on every side.
constexpr float pixelThreshold = 0.3f;
constexpr double boxThreshold = 0.6;
constexpr double unclipRatio = 1.5;
constexpr int maxCandidates = 1000;

// Detection runs on a smaller copy of wide pictures: about this many pixels, never under
// 0.4 of the size. It costs in proportion to the pixels (a 1613 × 346 band: 85 ms at 0.55,
// 45 ms at 0.42, one thread), and 28-pixel subtitle text stays above the network's
// smallest lines; the lines are read from the full-size picture.
constexpr double detPixels = 100'000;
constexpr double detMinScale = 0.4;
// Context the detector needs above and below the rows that hold text, in pixels.
constexpr int detMargin = 24;

struct Nets {
    cv::dnn::Net det;
    cv::dnn::Net rec;
    // Index 0 is CTC's blank; the last class is a space.
    std::vector<QString> chars;
};

struct ThreadNets {
    // A null entry remembers a folder whose models failed, so they are not retried on
    // every frame.
    QHash<QString, std::shared_ptr<Nets>> byDir;
};

ThreadNets& threadNets()
{
    thread_local ThreadNets local;
    return local;
}

std::shared_ptr<Nets> load(const QString& dir)
{
    auto nets = std::make_shared<Nets>();
    QFile keys(dir + QStringLiteral("/ppocr-keys.txt"));
    if (!keys.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the character list");
    nets->chars.push_back(QString());
    for (const QByteArray& line : keys.readAll().split('\n')) {
        if (!line.isEmpty())
            nets->chars.push_back(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
    }
    nets->chars.push_back(QStringLiteral(" "));
    // One thread per reading, as with Tesseract: the pool has two threads at most, so the
    // game keeps a core. OpenCV's thread count is process-wide; recognition is its only
    // user here.
    cv::setNumThreads(1);
    nets->det = cv::dnn::readNetFromONNX((dir + QStringLiteral("/ppocr-det.onnx")).toStdString());
    nets->rec = cv::dnn::readNetFromONNX((dir + QStringLiteral("/ppocr-rec.onnx")).toStdString());
    if (nets->det.empty() || nets->rec.empty())
        throw std::runtime_error("cannot load the networks");
    nets->det.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    nets->rec.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    return nets;
}

// This thread's networks for a folder; null when they do not load (which is said once
// per folder and thread, and not tried again).
Nets* netsFor(const QString& dir)
{
    ThreadNets& cache = threadNets();
    auto it = cache.byDir.find(dir);
    if (it == cache.byDir.end()) {
        std::shared_ptr<Nets> nets;
        try {
            nets = load(dir);
        } catch (const cv::Exception& e) {
            qCWarning(lcOcr).noquote() << "The Chinese recognition models in" << dir
                                       << "do not load - Chinese is read with Tesseract:" << e.what();
        } catch (const std::exception& e) {
            qCWarning(lcOcr).noquote() << "The Chinese recognition models in" << dir
                                       << "do not load - Chinese is read with Tesseract:" << e.what();
        }
        it = cache.byDir.insert(dir, nets);
    }
    return it->get();
}

cv::Mat toBgr(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat wrapped(
        rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(wrapped, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

int roundTo32(double v) { return std::max(32, int(std::lround(v / 32.0)) * 32); }

// The rows detection looks at: those from the first to the last with the strong edges of
// text strokes (TextMask), and a margin for the detector's context. A subtitle band holds
// its line in a third of its height; over busy scenery with edges everywhere, the whole
// picture. Without any such edge (dim text), the whole picture too.
cv::Rect rowsToDetect(const QImage& image)
{
    const cv::Rect whole(0, 0, image.width(), image.height());
    const std::optional<std::pair<int, int>> rows = TextMask::of(image).textRows();
    if (!rows)
        return whole;
    const int margin = std::max(detMargin, image.height() / 10);
    return cv::Rect(0, rows->first - margin, image.width(), rows->second - rows->first + 2 * margin) & whole;
}

// Text lines of the picture as upright rectangles in its pixels, top to bottom.
std::vector<cv::Rect> detect(Nets& nets, const cv::Mat& picture, const cv::Rect& rows)
{
    // The scale is the whole picture's: a band's subtitle rows are read as small as the
    // whole band would be.
    const double scale = std::clamp(std::sqrt(detPixels / (double(picture.cols) * picture.rows)), detMinScale, 1.0);
    const cv::Mat bgr = picture(rows);
    const int w = roundTo32(bgr.cols * scale);
    const int h = roundTo32(bgr.rows * scale);
    cv::Mat small;
    cv::resize(bgr, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    cv::Mat input;
    small.convertTo(input, CV_32FC3, 1.0 / 255.0);
    cv::subtract(input, detMean, input);
    cv::divide(input, detStd, input);
    nets.det.setInput(cv::dnn::blobFromImage(input));
    const cv::Mat out = nets.det.forward();
    const cv::Mat prob(h, w, CV_32F, const_cast<float*>(out.ptr<float>()));

    const cv::Mat bitmap = prob > pixelThreshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    if (contours.size() > size_t(maxCandidates))
        contours.resize(size_t(maxCandidates));

    const double sx = double(bgr.cols) / w;
    const double sy = double(bgr.rows) / h;
    const cv::Rect whole(0, 0, bgr.cols, bgr.rows);
    std::vector<cv::Rect> boxes;
    for (const std::vector<cv::Point>& contour : contours) {
        const cv::RotatedRect region = cv::minAreaRect(contour);
        if (std::min(region.size.width, region.size.height) < 3)
            continue;
        const cv::Rect around = cv::boundingRect(contour) & cv::Rect(0, 0, w, h);
        if (around.empty())
            continue;
        cv::Mat mask = cv::Mat::zeros(around.size(), CV_8U);
        cv::Point2f corners[4];
        region.points(corners);
        std::vector<cv::Point> polygon;
        for (const cv::Point2f& c : corners)
            polygon.emplace_back(int(std::lround(c.x)) - around.x, int(std::lround(c.y)) - around.y);
        cv::fillConvexPoly(mask, polygon, cv::Scalar(1));
        if (cv::mean(prob(around), mask)[0] < boxThreshold)
            continue;
        const double area = double(region.size.width) * region.size.height;
        const double perimeter = 2.0 * (double(region.size.width) + region.size.height);
        const double grow = area * unclipRatio / perimeter;
        cv::RotatedRect grown = region;
        grown.size.width += float(2 * grow);
        grown.size.height += float(2 * grow);
        if (std::min(grown.size.width, grown.size.height) < 5)
            continue;
        const cv::Rect2f b = grown.boundingRect2f();
        const cv::Rect r = cv::Rect(cv::Point(int(std::floor(b.x * sx)), int(std::floor(b.y * sy))),
                               cv::Point(int(std::ceil((b.x + b.width) * sx)), int(std::ceil((b.y + b.height) * sy))))
            & whole;
        if (r.width >= 4 && r.height >= 4)
            boxes.push_back(r + cv::Point(0, rows.y));
    }
    auto sameRow = [](const cv::Rect& a, const cv::Rect& b) {
        return std::abs((a.y + a.height / 2.0) - (b.y + b.height / 2.0)) < 0.5 * std::min(a.height, b.height);
    };
    std::sort(boxes.begin(), boxes.end(), [&](const cv::Rect& a, const cv::Rect& b) {
        if (sameRow(a, b))
            return a.x < b.x;
        return a.y + a.height / 2.0 < b.y + b.height / 2.0;
    });
    // The detector cuts a line at wide punctuation and spaces, and the grown boxes of the
    // two halves overlap: then neither half can be told to belong beside the other. Pieces
    // of one row closer than the splitter's own limit are read as one line; the splitter
    // still cuts at wider gaps.
    std::vector<cv::Rect> lines;
    for (const cv::Rect& b : boxes) {
        if (!lines.empty() && sameRow(lines.back(), b)
            && b.x - (lines.back().x + lines.back().width) <= 0.9 * std::max(lines.back().height, b.height))
            lines.back() |= b;
        else
            lines.push_back(b);
    }
    return lines;
}

bool isSpaceless(const QString& c)
{
    if (c.isEmpty())
        return false;
    const char32_t u = c.toUcs4().constFirst();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)
        || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

struct Decoded {
    QString text;
    double conf;
    double centre; // in the crop's scaled columns
};

// Greedy CTC: the most probable class per step, repeats merged, blanks dropped. A
// character's confidence is its best step's probability.
std::vector<Decoded> decode(const Nets& nets, const cv::Mat& probs)
{
    std::vector<Decoded> out;
    const int steps = probs.size[0];
    const int classes = probs.size[1];
    int prev = 0;
    int runStart = 0;
    for (int t = 0; t < steps; ++t) {
        const float* row = probs.ptr<float>(t);
        const int best = int(std::max_element(row, row + classes) - row);
        const double p = row[best];
        if (best != 0 && best == prev) {
            out.back().conf = std::max(out.back().conf, p);
            out.back().centre = ((runStart + t) / 2.0 + 0.5) * recStep;
        } else if (best != 0 && size_t(best) < nets.chars.size()) {
            out.push_back(Decoded{nets.chars[size_t(best)], p, (t + 0.5) * recStep});
            runStart = t;
        }
        prev = best;
    }
    return out;
}

// Reads one line's rectangle and appends its pieces.
void readLine(Nets& nets, const cv::Mat& bgr, const cv::Rect& box, QList<Line>& out)
{
    const cv::Mat crop = bgr(box);
    const int scaledWidth = std::clamp(int(std::ceil(recHeight * double(crop.cols) / crop.rows)), recStep, recMaxWidth);
    const int width = std::max(recMinWidth, (scaledWidth + recStep - 1) / recStep * recStep);
    cv::Mat scaled;
    cv::resize(crop, scaled, cv::Size(scaledWidth, recHeight), 0, 0, cv::INTER_LINEAR);
    cv::Mat input = cv::Mat::zeros(recHeight, width, CV_32FC3);
    scaled.convertTo(input(cv::Rect(0, 0, scaledWidth, recHeight)), CV_32FC3, 1.0 / 127.5, -1.0);
    nets.rec.setInput(cv::dnn::blobFromImage(input));
    const cv::Mat probs = nets.rec.forward();
    std::vector<Decoded> chars = decode(nets, probs);
    // Trailing and leading spaces carry nothing.
    while (!chars.empty() && chars.back().text == QLatin1String(" "))
        chars.pop_back();
    while (!chars.empty() && chars.front().text == QLatin1String(" "))
        chars.erase(chars.begin());
    if (chars.empty())
        return;

    const double W = bgr.cols;
    const double H = bgr.rows;
    const double toPicture = double(crop.cols) / scaledWidth;
    auto column = [&](double scaledX) { return box.x + std::clamp(scaledX, 0.0, double(scaledWidth)) * toPicture; };
    const double top = box.y;
    const double bottom = box.y + box.height;
    const QRectF lineBox(box.x / W, (H - bottom) / H, box.width / W, box.height / H);

    // Each character spans from halfway to its left neighbour to halfway to its right
    // one; the outer ones reach the line's own edges.
    QString text;
    QList<Word> words;
    double confSum = 0;
    int counted = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        const Decoded& c = chars[i];
        const double left = i == 0 ? double(box.x) : column((chars[i - 1].centre + c.centre) / 2);
        const double right
            = i + 1 == chars.size() ? double(box.x + box.width) : column((c.centre + chars[i + 1].centre) / 2);
        if (i > 0 && isSpaceless(c.text) && isSpaceless(chars[i - 1].text)) {
            // Characters written without spaces that stand far apart are separate texts
            // (a name tag beside the line), so the splitter may cut between them.
            const double pitch = column(c.centre) - column(chars[i - 1].centre);
            if (pitch > 2.0 * box.height)
                text += QLatin1Char(' ');
        }
        const qsizetype from = text.size();
        text += c.text;
        confSum += c.conf;
        ++counted;
        if (c.text == QLatin1String(" "))
            continue;
        const QRectF charBox(left / W, (H - bottom) / H, (right - left) / W, (bottom - top) / H);
        // A CJK character is a word of its own; other characters join the word before.
        if (!words.isEmpty() && !isSpaceless(c.text) && words.last().to == from
            && !isSpaceless(text.mid(words.last().from, 1))) {
            Word& w = words.last();
            const double n = double(w.to - w.from);
            w.conf = (w.conf * n + c.conf) / (n + 1);
            w.to = text.size();
            w.box = Norm::unite(w.box, charBox);
        } else {
            words.append(Word{from, text.size(), charBox, c.conf});
        }
    }
    out.append(OCR::pieces(text, words, lineBox, confSum / counted));
}

struct Transliterators {
    std::unique_ptr<icu::Transliterator> toSimplified;
    std::unique_ptr<icu::Transliterator> toTraditional;
};

Transliterators& transliterators()
{
    thread_local Transliterators local = [] {
        Transliterators t;
        UErrorCode err = U_ZERO_ERROR;
        t.toSimplified.reset(icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, err));
        err = U_ZERO_ERROR;
        t.toTraditional.reset(icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, err));
        return t;
    }();
    return local;
}

bool changes(icu::Transliterator* t, char32_t c)
{
    if (!t)
        return false;
    icu::UnicodeString s{static_cast<UChar32>(c)};
    const icu::UnicodeString before = s;
    t->transliterate(s);
    return s != before;
}

} // namespace

QStringList ChineseOcr::modelFiles()
{
    return {QStringLiteral("ppocr-det.onnx"), QStringLiteral("ppocr-rec.onnx"), QStringLiteral("ppocr-keys.txt")};
}

QStringList ChineseOcr::modelCandidates()
{
    QStringList out;
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        out << exeDir + QStringLiteral("/ocr");
        // A relocated installation keeps its data beside its bin folder.
        out << QDir::cleanPath(exeDir + QStringLiteral("/../share/sabrevane/ocr"));
    }
    out << QStringLiteral(SABREVANE_DATA_DIR "/ocr");
    out.removeDuplicates();
    return out;
}

QString ChineseOcr::findModels()
{
    for (const QString& dir : modelCandidates()) {
        const QStringList files = modelFiles();
        if (std::all_of(files.begin(), files.end(),
                [&](const QString& f) { return QFileInfo::exists(dir + QLatin1Char('/') + f); }))
            return dir;
    }
    return {};
}

QList<Line> ChineseOcr::read(const QImage& image, const QString& dir, int* textRegions)
{
    if (textRegions)
        *textRegions = 0;
    if (image.isNull() || image.width() < 4 || image.height() < 4)
        return {};
    Nets* nets = netsFor(dir);
    if (!nets)
        throw std::runtime_error("the Chinese recognition models did not load");
    try {
        const cv::Mat bgr = toBgr(image);
        QList<Line> out;
        const std::vector<cv::Rect> boxes = detect(*nets, bgr, rowsToDetect(image));
        if (textRegions)
            *textRegions = int(boxes.size());
        for (const cv::Rect& box : boxes)
            readLine(*nets, bgr, box, out);
        return out;
    } catch (const cv::Exception& e) {
        throw std::runtime_error(std::string("Chinese recognition failed: ") + e.what());
    }
}

QList<QRectF> ChineseOcr::detectLines(const QImage& image, const QString& dir)
{
    if (image.isNull() || image.width() < 4 || image.height() < 4)
        return {};
    Nets* nets = netsFor(dir);
    if (!nets)
        throw std::runtime_error("the Chinese recognition models did not load");
    try {
        const double w = image.width();
        const double h = image.height();
        QList<QRectF> out;
        for (const cv::Rect& r : detect(*nets, toBgr(image), rowsToDetect(image)))
            out.append(QRectF(r.x / w, (h - r.y - r.height) / h, r.width / w, r.height / h));
        return out;
    } catch (const cv::Exception& e) {
        throw std::runtime_error(std::string("Chinese text detection failed: ") + e.what());
    }
}

bool ChineseOcr::warm(const QString& dir) { return netsFor(dir) != nullptr; }

void ChineseOcr::releaseThreadNets() { threadNets().byDir.clear(); }

bool ChineseOcr::isTraditional(const QString& text)
{
    Transliterators& t = transliterators();
    int traditional = 0;
    int simplified = 0;
    for (char32_t c : text.toUcs4()) {
        UErrorCode err = U_ZERO_ERROR;
        if (uscript_getScript(UChar32(c), &err) != USCRIPT_HAN)
            continue;
        if (changes(t.toSimplified.get(), c))
            ++traditional;
        else if (changes(t.toTraditional.get(), c))
            ++simplified;
    }
    return traditional > simplified;
}

QString ChineseOcr::toTraditional(const QString& text)
{
    icu::Transliterator* t = transliterators().toTraditional.get();
    if (!t)
        return text;
    icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    t->transliterate(s);
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}
