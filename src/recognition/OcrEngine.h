#pragma once

#include "Line.h"

#include <QImage>
#include <QList>
#include <QString>

// The Tesseract side of OCR, exposed for OCR itself and for the benchmarks that compare
// its choices. Everything here runs on the calling thread with that thread's own warm
// instances: an instance is never shared between threads.
namespace OcrEngine {

// How "auto" finds the script of a picture. All three are kept so the benchmark can
// weigh them again when the models change.
enum class AutoStrategy {
    // One instance with every model, English first: Tesseract reads each word with the
    // first model and tries the others only when it is unsure. One instance holds less
    // than four.
    Combined,
    // A confident English reading first, as with the code "en"; anything else is read
    // again with the combined instance.
    EnglishThenCombined,
    // English first; a poor English reading falls through Korean, Japanese and Chinese
    // readings, each judged by the script it produced.
    Cascade,
    // Tesseract's script detector picks the model set, then one reading with it.
    ScriptDetection,
};

// The strategy "auto" uses. English, the common case, then costs what it costs with
// "en" (the combined instance alone spends 20–30 % more on an English band); a CJK band
// pays a failed English reading of about 30 ms on top of the combined one, well inside
// its budget. The script detector misreads single subtitle lines.
inline constexpr AutoStrategy defaultAutoStrategy = AutoStrategy::EnglishThenCombined;

// The model set of the combined strategy. Each word costs a reading per model until one
// is sure, so the order sets the price per script: Korean before Chinese halves the
// Korean line and costs the Chinese line less than that (Japanese first, since its
// model already reads most Chinese characters).
inline constexpr const char* combinedModelSet = "eng+jpn+kor+chi_sim+chi_tra";

// The model set ("jpn+eng") for a language code; empty for automatic detection.
QString modelSet(const QString& lang);

// Grey, inverted when the text is light, bounded in size. Null when the picture is too
// small to hold text.
QImage prepare(const QImage& image);

// One reading of a prepared picture with one model set.
QList<Line> read(const QImage& prepared, const QString& modelSet);

// Automatic detection on a prepared picture.
QList<Line> readAuto(const QImage& prepared, AutoStrategy strategy);

// A confident reading in Latin letters: under "auto" it ends the search at once.
bool confidentLatin(const QList<Line>& lines);

// A confident reading in Chinese characters without kana or Hangul: under "auto" the
// Chinese recognizer's reading stands.
bool confidentChinese(const QList<Line>& lines);

// Loads (or finds) this thread's instance of a model set; false when a model is missing.
bool warm(const QString& modelSet);

// Instances this thread holds, freed (benchmarks measure memory per model set).
void releaseThreadInstances();

} // namespace OcrEngine
