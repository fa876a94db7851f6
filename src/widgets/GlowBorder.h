#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A 2-pixel rounded outline filled with a pink–violet–teal conic gradient that turns
// once every 4 s while it is shown. Its owner sets the frame, the radius
// and whether it is shown. It never takes mouse events.
class GlowBorder : public QWidget {
    Q_OBJECT
public:
    explicit GlowBorder(QWidget* parent = nullptr);

    double radius() const { return m_radius; }
    void setRadius(double r)
    {
        m_radius = r;
        update();
    }
    // Strength of the whole outline (1 = full colour).
    double opacity() const { return m_opacity; }
    void setOpacity(double o)
    {
        m_opacity = o;
        update();
    }
    // Current rotation of the gradient in degrees (clockwise on screen).
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Where in its turn it is now, in milliseconds; while turning only.
    double turnedMs() const;

    double m_radius = 18;
    double m_opacity = 1;
    double m_angle = 0;
    static constexpr double kTurnMs = 4000;
    static constexpr int kFrameMs = 50;
    QTimer m_frame;
    QElapsedTimer m_clock;
    double m_turnedMs = 0; // how far it had turned when it was last hidden
};
