#pragma once

#include <QCheckBox>

// A checkbox drawn for the dark glass: a rounded box that turns pink with a white check
// mark when on, and its text beside it. The whole of it takes the click.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
