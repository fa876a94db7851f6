#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <chrono>
#include <optional>

// The program's warning channels. Each failure kind gets one warning with its reason
// (never a key); warnings a loop could repeat go through a LogThrottle.
Q_DECLARE_LOGGING_CATEGORY(lcCapture) // sabrevane.capture
Q_DECLARE_LOGGING_CATEGORY(lcOcr) // sabrevane.ocr
Q_DECLARE_LOGGING_CATEGORY(lcTranslation) // sabrevane.translation
Q_DECLARE_LOGGING_CATEGORY(lcEngine) // sabrevane.engine
Q_DECLARE_LOGGING_CATEGORY(lcShell) // sabrevane.shell
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // sabrevane.settings

// Lets one warning of each kind through per interval, so a failure that repeats on every
// tick of a loop leaves one line a minute instead of three a second. Thread-safe; owned
// by whatever logs through it.
class LogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogThrottle(std::chrono::milliseconds interval = std::chrono::minutes(1))
        : m_interval(interval)
    {
    }

    // Whether a warning of this kind may be written now; when it may, how many of its
    // kind were held back since the last one written.
    std::optional<int> admit(const QString& kind, Clock::time_point now = Clock::now());

private:
    struct Entry {
        Clock::time_point last;
        int held = 0;
    };
    std::chrono::milliseconds m_interval;
    QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
