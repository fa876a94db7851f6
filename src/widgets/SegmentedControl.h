#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// A capsule of equal segments of which exactly one is selected; the selected one is a
// lighter pill. A click on another segment (or the arrow keys while it has the focus)
// selects it and reports the choice.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QStringList titles, QWidget* parent = nullptr);

    // Called with the new segment after the user changed the selection.
    std::function<void(int)> onActivated;

    int count() const { return static_cast<int>(m_titles.size()); }
    QString title(int i) const { return m_titles.value(i); }
    int selectedSegment() const { return m_selected; }
    // Selects a segment without reporting it (the program, not the user, chose it).
    void setSelectedSegment(int i);
    // Where segment i is drawn, in the control's coordinates.
    QRect segmentRect(int i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void activate(int i);

    QStringList m_titles;
    int m_selected = 0;
};
