#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>

// Four thin bars, pink and teal in turn, that bounce out of phase while active and rest
// low and dimmed otherwise.
class ActivityBars : public QWidget {
    Q_OBJECT
public:
    explicit ActivityBars(const QRect& frame, QWidget* parent = nullptr);

    bool active() const { return m_active; }
    // Restarts the animation only when the value changes.
    void setActive(bool active);
    // Vertical scale of bar i right now (0.25 at rest).
    double scale(int i) const { return m_scale[static_cast<size_t>(i)]; }
    // How many times the bounce has been (re)started; lets callers see a restart.
    int starts() const { return m_starts; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void step();

    bool m_active = false;
    std::array<double, 4> m_scale{0.25, 0.25, 0.25, 0.25};
    QTimer m_frame;
    QElapsedTimer m_clock;
    int m_starts = 0;
};
