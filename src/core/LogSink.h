#pragma once

#include <QString>

// Where the few diagnostic lines of the desktop program go: the system log in
// production, a capturing sink in tests. Thread-safe.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void log(const QString& line) = 0;

    static LogSink& shared();
    // Installs another sink (not owned); nullptr restores the system log.
    static void setShared(LogSink* sink);
};
