#pragma once

#include <QWidget>

#include <functional>

// Root view of the toolbar: reports pointer entry and exit and single clicks (the two
// clicks of a double click report only the first).
class IslandRoot : public QWidget {
    Q_OBJECT
public:
    explicit IslandRoot(const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> onEnter;
    std::function<void()> onExit;
    std::function<void()> onClick;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_clickCount = 0;
};
