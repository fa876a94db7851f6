/*
 * Defines the logging categories and a throttle that keeps, per kind, the time last admitted and
 * the refusals since.
 */
#include "Log.h"

#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcCapture, "sabrevane.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOcr, "sabrevane.ocr", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTranslation, "sabrevane.translation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEngine, "sabrevane.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShell, "sabrevane.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "sabrevane.settings", QtInfoMsg)

std::optional<int> LogThrottle::admit(const QString& kind, Clock::time_point now)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(kind);
    if (it == m_entries.end()) {
        m_entries.insert(kind, Entry{now, 0});
        return 0;
    }
    // Refusals leave last unchanged: with a one-minute interval, calls at 0, 20, 40 and 60 s
    // return 0, nullopt, nullopt and 2.
    if (now - it->last < m_interval) {
        ++it->held;
        return std::nullopt;
    }
    const int held = it->held;
    *it = Entry{now, 0};
    return held;
}
