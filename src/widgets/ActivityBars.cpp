#include "ActivityBars.h"

#include "Constants.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

ActivityBars::ActivityBars(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    update();
}

void ActivityBars::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void ActivityBars::update()
{
    static constexpr std::array<int, 4> periods{420, 550, 360, 500};
    for (auto*& a : m_anims) {
        if (a) {
            a->stop();
            a->deleteLater();
            a = nullptr;
        }
    }
    if (!m_active) {
        m_scale.fill(0.25);
        QWidget::update();
        return;
    }
    ++m_starts;
    for (size_t i = 0; i < 4; ++i) {
        auto* a = new QVariantAnimation(this);
        // One loop is the way up and back down (auto-reverse), each half eased in and out.
        a->setDuration(2 * periods[i]);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setLoopCount(-1);
        connect(a, &QVariantAnimation::valueChanged, this, [this, i](const QVariant& v) {
            const double t = v.toDouble();
            const double half = t < 0.5 ? t * 2 : 2 - t * 2;
            m_scale[i] = 0.25 + 0.75 * QEasingCurve(QEasingCurve::InOutSine).valueForProgress(half);
            QWidget::update();
        });
        m_anims[i] = a;
        // Bars start 0.08 s apart so they bounce out of phase.
        QTimer::singleShot(static_cast<int>(80 * i), a, [a] { a->start(); });
    }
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
