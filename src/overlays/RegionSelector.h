#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <chrono>
#include <functional>
#include <optional>

class Panel;
class ScreenSource;
class SelectView;
class WindowSystem;

// Lets the user drag a rectangle anywhere on the desktop: every screen is covered by a
// dimmed window that catches the mouse, above everything else including full-screen
// games, and the keyboard comes to the selection while it is open. The rectangle is
// reported in flipped global coordinates (negative x on a screen left of the primary),
// or none when the user cancels.
class RegionSelector : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QRectF>)>;

    RegionSelector(ScreenSource& screens, WindowSystem& windows, QObject* parent = nullptr);
    ~RegionSelector() override;

    // Opens the selection and returns at once. The completion is called once, later, on
    // this thread, after the selection windows are gone from the screen (so a capture it
    // starts does not see them). While a selection is open, further calls are ignored and
    // their completions never called.
    void pick(Completion completion);

    bool active() const { return m_active; }
    // How many selections have reported to their completion so far.
    int completed() const { return m_completed; }
    // The selection windows and their views, one per screen (empty when idle).
    QList<Panel*> windows() const;
    QList<SelectView*> views() const;

    // How long after the windows have gone the completion is called.
    static constexpr std::chrono::milliseconds completionDelay{120};

private:
    void close();

    ScreenSource& m_screens;
    WindowSystem& m_windows;
    QList<QPointer<Panel>> m_open;
    bool m_active = false;
    int m_completed = 0;
};
