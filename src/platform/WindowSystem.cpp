#include "WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

WindowSystem::~WindowSystem() = default;

Qt::WindowFlags WindowSystem::floatingFlags(bool clickThrough, bool acceptsKeys) const
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    if (!acceptsKeys)
        flags |= Qt::WindowDoesNotAcceptFocus;
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

void WindowSystem::requestBlurBehind(QWidget*, const QRect&) { }

WId WindowSystem::activeWindow() const
{
    const QWindow* w = QGuiApplication::focusWindow();
    return w ? w->winId() : 0;
}

bool WindowSystem::ownsWindow(WId window) const
{
    const QWindowList all = QGuiApplication::allWindows();
    return std::any_of(
        all.begin(), all.end(), [window](const QWindow* w) { return w->handle() && w->winId() == window; });
}

void WindowSystem::activateWindow(WId window)
{
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->handle() && w->winId() == window) {
            w->requestActivate();
            return;
        }
    }
}

bool WindowSystem::takeKeyboard(QWidget* target)
{
    // Without a window system of our own to ask, focus is what carries the keys.
    m_keyboard = target;
    target->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    target->grabKeyboard();
    return true;
}

void WindowSystem::releaseKeyboard()
{
    if (m_keyboard)
        m_keyboard->releaseKeyboard();
    m_keyboard = nullptr;
}

void WindowSystem::addFloating(QWidget* panel, int level)
{
    m_floating.append({panel, level});
    if (!m_watching) {
        m_watching = true;
        watchStacking();
    }
}

void WindowSystem::removeFloating(QWidget* panel)
{
    m_floating.removeIf([panel](const Entry& e) { return e.panel == panel || !e.panel; });
}

void WindowSystem::setLevel(QWidget* panel, int level)
{
    for (Entry& e : m_floating) {
        if (e.panel == panel)
            e.level = level;
    }
    if (panel->isVisible())
        restackAll();
}

QList<QWidget*> WindowSystem::visibleFloating() const
{
    QList<Entry> shown;
    for (const Entry& e : m_floating) {
        if (e.panel && e.panel->isVisible())
            shown.append(e);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Entry& a, const Entry& b) { return a.level < b.level; });
    QList<QWidget*> out;
    for (const Entry& e : shown)
        out.append(e.panel);
    return out;
}

void WindowSystem::restackAll()
{
    for (QWidget* p : visibleFloating())
        p->raise();
}

std::function<void()> WindowSystem::withdrawOwn(const QRect&) { return {}; }
