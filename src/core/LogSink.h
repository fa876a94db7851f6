#pragma once

#include <QString>

// Where the translation core script's error line goes: the system log in production, a
// capturing sink in tests. Handed to whoever writes that line. Thread-safe.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void log(const QString& line) = 0;

    // The system log (syslog). Stateless, so one sink serves the whole process.
    static LogSink& system();
};
