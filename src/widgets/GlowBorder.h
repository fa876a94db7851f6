#pragma once

#include <QVariantAnimation>
#include <QWidget>

// A 2-pixel rounded outline filled with a pink–violet–teal conic gradient that turns
// once every 4 s for as long as the border exists. Its owner sets the frame, the radius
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

private:
    double m_radius = 18;
    double m_opacity = 1;
    double m_angle = 0;
    QVariantAnimation m_spin;
};
