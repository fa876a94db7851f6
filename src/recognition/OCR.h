#pragma once

#include "Line.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Text recognition (Tesseract) without threads of its own. Keeps every piece it reads;
// deciding which pieces are subtitles is the job of TextTools. The asynchronous reading
// that callers await is the Recognizer's.
class OCR {
public:
    OCR() = delete;

    // Reads the picture synchronously on the calling thread with that thread's own warm
    // instances. Never fails: an unreadable picture or a missing model gives an empty
    // list. lang is a code of the languages table ("en", "ja", "zh", "ko"); "auto" and
    // anything else detect the script. chineseModels is the folder of the Chinese
    // recognizer's models (ChineseOcr): with it, "zh" and Chinese under "auto" are read
    // with that recognizer; without it, everything with Tesseract.
    static QList<Line> recognizeNow(const QImage& image, const QString& lang, const QString& chineseModels = {});
    // The same, but a failure inside the recognizer reaches the caller as an exception.
    static QList<Line> read(const QImage& image, const QString& lang, const QString& chineseModels = {});

    // One recognized line as the recognizer spelled it, with a way to ask where a range
    // of its text lies (half-open range of UTF-16 positions; nullopt when unknown).
    struct Candidate {
        QString string;
        std::function<std::optional<QRectF>(qsizetype from, qsizetype to)> boxFor;
    };
    struct Piece {
        QString text;
        QRectF box;
    };
    // Cuts a recognized line where its words stand far apart (a name tag beside a
    // subtitle, two labels at one height). box is the whole line's box.
    static QList<Piece> split(const Candidate& candidate, const QRectF& box);

    // One recognized line and its words (ranges into text, boxes, confidences) as the
    // pieces split cuts it into, each carrying its own words.
    static QList<Line> pieces(const QString& text, const QList<Word>& words, const QRectF& box, double conf);

    // Tesseract model sets for a language code; empty for automatic detection.
    static QStringList models(const QString& lang);

    // Starts the instances for a language code on the calling thread ahead of the first
    // reading; true when every model loaded.
    static bool warmUp(const QString& lang, const QString& chineseModels = {});
};
