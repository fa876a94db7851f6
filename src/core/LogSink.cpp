#include "LogSink.h"

#include <atomic>
#include <syslog.h>

namespace {

class SyslogSink final : public LogSink {
public:
    void log(const QString& line) override { ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData()); }
};

std::atomic<LogSink*> g_sink{nullptr};

} // namespace

LogSink& LogSink::shared()
{
    static SyslogSink syslogSink;
    LogSink* installed = g_sink.load();
    return installed ? *installed : syslogSink;
}

void LogSink::setShared(LogSink* sink) { g_sink.store(sink); }
