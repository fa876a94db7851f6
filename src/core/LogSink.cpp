/*
 * Writes lines to syslog through one shared sink.
 */
#include "LogSink.h"

#include <syslog.h>

namespace {

class SyslogSink final : public LogSink {
public:
    // The fixed format keeps percent signs in line literal.
    void log(const QString& line) override { ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData()); }
};

} // namespace

LogSink& LogSink::system()
{
    static SyslogSink sink;
    return sink;
}
