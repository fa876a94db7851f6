#pragma once

#include <QDateTime>

// Source of "now" for every piece of time-based state (busy-until times, down times,
// quotas, cache ages, settle times). Production uses the system clock; tests inject
// one they can move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // Seconds since the epoch, with millisecond resolution.
    double secs() const { return static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0; }

    static Clock& system();
};

// A clock that only moves when told to. Useful wherever a test needs time to pass.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& t) { m_now = t; }
    void advance(double seconds) { m_now = m_now.addMSecs(static_cast<qint64>(seconds * 1000.0)); }

private:
    QDateTime m_now;
};
