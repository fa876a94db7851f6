#include "Recognizer.h"

#include "OCR.h"
#include "OcrEngine.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <latch>

Recognizer::Recognizer(const QString& chineseModels)
{
    const QStringList files = ChineseOcr::modelFiles();
    const bool complete = !chineseModels.isEmpty() && std::all_of(files.begin(), files.end(), [&](const QString& f) {
        return QFileInfo::exists(chineseModels + QLatin1Char('/') + f);
    });
    if (complete)
        m_chineseModels = chineseModels;
    else
        qCInfo(lcOcr).noquote() << "No Chinese recognition models in"
                                << (chineseModels.isEmpty() ? ChineseOcr::modelCandidates().join(QStringLiteral(", "))
                                                            : chineseModels)
                                << "- Chinese is read with Tesseract (scripts/ocr-models fetches them)";
    m_pool.setMaxThreadCount(maxThreads);
    // Never expiring: a new thread would have to load its Tesseract models again.
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(QStringLiteral("recognition"));
}

Recognizer::~Recognizer()
{
    // Every worker frees its Tesseract instances itself, as the pool's last tasks (after
    // any reading still queued): QThread::wait(), and so waitForDone(), returns before a
    // finished thread's thread_local objects are destroyed, and instances left to the
    // thread's end could still hold Tesseract's shared dictionaries when the process tears
    // that cache down. The latch keeps each task on a worker of its own until all have run.
    std::latch everyWorker(maxThreads);
    for (int i = 0; i < maxThreads; ++i) {
        m_pool.start([&everyWorker] {
            OcrEngine::releaseThreadInstances();
            ChineseOcr::releaseThreadNets();
            everyWorker.arrive_and_wait();
        });
    }
    m_pool.waitForDone();
}

QCoro::Task<QList<Line>> Recognizer::recognize(QImage image, QString lang)
{
    QFuture<QList<Line>> reading = QtConcurrent::run(&m_pool, [this, image, lang]() -> QList<Line> {
        try {
            return OCR::read(image, lang, m_chineseModels);
        } catch (const std::exception& e) {
            if (const auto held = m_failures.admit(QStringLiteral("read")))
                qCWarning(lcOcr) << "recognition failed:" << e.what() << "(" << *held << "more held back)";
        } catch (...) {
            if (const auto held = m_failures.admit(QStringLiteral("read")))
                qCWarning(lcOcr) << "recognition failed (" << *held << "more held back)";
        }
        // Recognition never fails its caller: nothing read.
        return {};
    });
    co_return co_await reading;
}
