#pragma once

#include "ChineseOcr.h"
#include "Line.h"
#include "Log.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QList>
#include <QString>
#include <QThreadPool>

// Reads pictures off the calling thread, on a pool of at most two recognition threads
// that keep their Tesseract instances and Chinese networks warm for as long as the
// recognizer lives. Awaitable from any thread with an event loop; never fails (see
// OCR::recognizeNow).
class Recognizer {
public:
    // chineseModels: the folder of the Chinese recognizer's models; without them (an empty
    // or incomplete folder) Chinese is read with Tesseract, which is logged once.
    explicit Recognizer(const QString& chineseModels = ChineseOcr::findModels());
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    QCoro::Task<QList<Line>> recognize(QImage image, QString lang);

    // The folder of the Chinese models in use; empty when Chinese is read with Tesseract.
    QString chineseModels() const { return m_chineseModels; }

    // Two at most, so recognition never takes both cores from the game.
    static constexpr int maxThreads = 2;

private:
    QString m_chineseModels;
    QThreadPool m_pool;
    // A picture that breaks the recognizer would do so on every tick of a loop.
    LogThrottle m_failures;
};
