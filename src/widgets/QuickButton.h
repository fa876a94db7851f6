#pragma once

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// A 74 × 66 toolbar button: a 42-pixel disc with a symbol and a small caption below;
// the disc turns pink and glows when on.
class QuickButton : public QWidget {
    Q_OBJECT
public:
    QuickButton(const QString& title, const QString& sym, const QString& tip, QWidget* parent = nullptr);

    // Receives the button itself (menus open at it).
    std::function<void(QuickButton*)> onClick;

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hover() const { return m_hover; }
    QString text() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void restyle();

    bool m_on = false;
    bool m_hover = false;
    QString m_title;
    QImage m_icon;
    QColor m_disc, m_fromDisc, m_toDisc;
    double m_shadow = 0, m_fromShadow = 0, m_toShadow = 0;
    QVariantAnimation m_anim;
};
