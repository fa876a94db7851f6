/*
 * Backs Clock::system() with the system's UTC time.
 */
#include "Clock.h"

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
} // namespace

Clock& Clock::system()
{
    // Constructed once, even if threads race.
    static SystemClock clock;
    return clock;
}
