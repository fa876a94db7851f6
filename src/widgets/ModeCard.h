#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class GlowBorder;

// A 146 × 96 card of the expanded toolbar: icon on a round plate, title, subtitle and a
// key cap (none for an empty key); pink plate, glow and turning outline when its mode is
// on.
class ModeCard : public QWidget {
    Q_OBJECT
public:
    ModeCard(
        const QString& title, const QString& sub, const QString& sym, const QString& key, QWidget* parent = nullptr);

    std::function<void()> onClick;

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hover() const { return m_hover; }
    GlowBorder* glow() const { return m_glow; }
    QString title() const { return m_title; }
    QString sub() const { return m_sub; }
    QString key() const { return m_key; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void restyle();

    bool m_on = false;
    bool m_hover = false;
    GlowBorder* m_glow;
    QImage m_icon;
    QString m_title, m_sub, m_key;
    // Animated look: background alpha, border alpha, icon plate colour, glow strength.
    struct Look {
        double bg = 0.05;
        double border = 0.08;
        QColor plate = QColor(255, 255, 255, 26);
        double shadow = 0;
    };
    Look m_look, m_from, m_to;
    QVariantAnimation m_anim;
    double m_scale = 1.0;
    QVariantAnimation m_press;
};
