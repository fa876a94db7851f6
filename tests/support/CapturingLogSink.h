#pragma once

#include "LogSink.h"

#include <QMutex>
#include <QStringList>

// Collects log lines instead of sending them to the system log; hand it to the piece
// under test in place of LogSink::system().
class CapturingLogSink : public LogSink {
public:
    void log(const QString& line) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
