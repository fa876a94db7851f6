#include "ActivityBars.h"

#include "Constants.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>

#include <cmath>

ActivityBars::ActivityBars(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Thirty frames a second: each one repaints a translucent window over the game.
    m_frame.setTimerType(Qt::PreciseTimer);
    m_frame.setInterval(33);
    connect(&m_frame, &QTimer::timeout, this, &ActivityBars::step);
}

void ActivityBars::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!m_active) {
        m_frame.stop();
        m_scale.fill(0.25);
        update();
        return;
    }
    ++m_starts;
    m_clock.start();
    step();
    m_frame.start();
}

void ActivityBars::step()
{
    static constexpr std::array<double, 4> periods{420, 550, 360, 500};
    const auto now = static_cast<double>(m_clock.elapsed());
    for (size_t i = 0; i < 4; ++i) {
        // Bars start 0.08 s apart so they bounce out of phase.
        const double since = now - 80.0 * static_cast<double>(i);
        if (since <= 0) {
            m_scale[i] = 0.25;
            continue;
        }
        // One loop is the way up and back down, each half eased in and out.
        const double t = std::fmod(since, 2 * periods[i]) / (2 * periods[i]);
        const double half = t < 0.5 ? t * 2 : 2 - t * 2;
        m_scale[i] = 0.25 + 0.75 * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
    }
    update();
}

void ActivityBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setOpacity(m_active ? 1.0 : 0.45);
    const double h = height();
    for (size_t i = 0; i < 4; ++i) {
        const double barH = h * m_scale[i];
        // Anchored at the bottom centre: the bar grows upwards from the baseline.
        const QRectF bar(2 + 5.5 * static_cast<double>(i) - 1.5, h - barH, 3, barH);
        p.setBrush(i % 2 == 0 ? accent : accent2);
        p.drawRoundedRect(bar, 1.5, 1.5);
    }
}
