#include "RegionSelector.h"

#include "Geometry.h"
#include "Log.h"
#include "Panel.h"
#include "ScreenSource.h"
#include "SelectView.h"
#include "WindowSystem.h"

#include <QCursor>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Above the overlays (25), the toolbar (26) and the settings (27).
constexpr int kLevel = 1000;

// A still picture of a whole screen, without our windows; null when the screen cannot be
// read. Waited for here: the capture runs on its own connection and thread, and a screen
// takes a few tens of milliseconds.
QImage screenPicture(ScreenSource& screens, const Screen& screen, const QRectF& qtFrame)
{
    // Qt keeps each screen's origin where the window system has it and scales only within
    // the screen.
    const QRect source(static_cast<int>(std::floor(qtFrame.x() + 1e-6)),
        static_cast<int>(std::floor(qtFrame.y() + 1e-6)), static_cast<int>(screen.frame.width() * screen.scale),
        static_cast<int>(screen.frame.height() * screen.scale));
    QFuture<QImage> future = screens.grab(source, source.size());
    try {
        return future.result();
    } catch (const std::exception& e) {
        qCWarning(lcCapture) << "could not take the picture under the selection:" << e.what();
        return {};
    }
}

} // namespace

RegionSelector::RegionSelector(ScreenSource& screens, WindowSystem& windows, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_windows(windows)
{
}

RegionSelector::~RegionSelector() { close(); }

QList<Panel*> RegionSelector::windows() const
{
    QList<Panel*> out;
    for (const QPointer<Panel>& p : m_open) {
        if (p)
            out.append(p);
    }
    return out;
}

QList<SelectView*> RegionSelector::views() const
{
    QList<SelectView*> out;
    for (Panel* p : windows()) {
        if (auto* v = p->findChild<SelectView*>())
            out.append(v);
    }
    return out;
}

void RegionSelector::close()
{
    if (m_open.isEmpty())
        return;
    m_windows.releaseKeyboard();
    for (const QPointer<Panel>& p : m_open) {
        if (p) {
            p->hide();
            // The finish runs inside one of these windows' own mouse or key handler.
            p->deleteLater();
        }
    }
    m_open.clear();
}

void RegionSelector::pick(Completion completion)
{
    if (m_active)
        return;
    m_active = true;

    // The window that had the focus (a game, usually) gets it back afterwards.
    const WId previous = m_windows.activeWindow();
    auto finished = std::make_shared<bool>(false);
    auto finish = [this, finished, previous, completion = std::move(completion)](std::optional<QRectF> rect) {
        if (*finished)
            return;
        *finished = true;
        close();
        m_active = false;
        if (previous != 0 && !m_windows.ownsWindow(previous))
            m_windows.activateWindow(previous);
        QTimer::singleShot(completionDelay, this, [this, completion, rect] {
            ++m_completed;
            completion(rect);
        });
    };

    const QList<Screen> screens = m_screens.screens();
    const double primaryHeight = m_screens.primaryHeight();
    const QPoint pointer = QCursor::pos();
    SelectView* keyView = nullptr;
    for (const Screen& screen : screens) {
        const QRectF qt = flippedToQt(screen.frame, primaryHeight);
        const QRect geometry = qt.toRect();
        Panel* panel = makePanel(m_windows, geometry, false, true);
        panel->setObjectName(QStringLiteral("regionSelector"));
        panel->setWindowTitle(QStringLiteral("Sabrevane selection"));
        panel->setLevel(kLevel);
        auto* view = new SelectView(screen.frame, panel);
        view->setGeometry(0, 0, geometry.width(), geometry.height());
        if (!m_windows.compositorRunning())
            view->setBackdrop(screenPicture(m_screens, screen, qt));
        view->done = finish;
        panel->show();
        m_open.append(panel);
        // The screen under the pointer takes the keys; the first one when none is.
        if (!keyView || geometry.contains(pointer))
            keyView = view;
    }
    if (!keyView) {
        // No screen to drag on: the selection ends at once, as cancelled.
        finish(std::nullopt);
        return;
    }
    m_windows.takeKeyboard(keyView);
}
