#pragma once

#include "Line.h"
#include "Log.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QList>
#include <QString>
#include <QThreadPool>

// Reads pictures off the calling thread, on a pool of at most two recognition threads
// that keep their Tesseract instances warm for as long as the recognizer lives.
// Awaitable from any thread with an event loop; never fails (see OCR::recognizeNow).
class Recognizer {
public:
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    QCoro::Task<QList<Line>> recognize(QImage image, QString lang);

    // Two at most, so recognition never takes both cores from the game.
    static constexpr int maxThreads = 2;

private:
    QThreadPool m_pool;
    // A picture that breaks the recognizer would do so on every tick of a loop.
    LogThrottle m_failures;
};
