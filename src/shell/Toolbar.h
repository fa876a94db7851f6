#pragma once

#include <QEasingCurve>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class ActivityBars;
class Dot;
class Engine;
class GlassBox;
class GlowBorder;
class HotKeys;
class IslandRoot;
class ModeCard;
class Panel;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;
class QuickButton;
class ScreenSource;
class SubtitleScreen;
class WindowSystem;

namespace toolbar_detail {
class ShadowLabel;
class EngineChip;
} // namespace toolbar_detail

// The floating island the user drives the program with: a 300 × 44 pill (logo, status,
// activity bars, engine) that grows into a 676 × 262 panel of mode cards and quick
// buttons while the pointer rests on it. It keeps no mode state: every control calls the
// engine (or a window the composition root connects), and refresh() repaints from the
// engine and the settings after each change. Never takes the keyboard focus.
//
// Geometry below is computed in flipped global coordinates (y up), as stored in
// "islandTopCenter"; only the panel's own geometry is in Qt's.
class Toolbar : public QObject {
    Q_OBJECT
public:
    static constexpr QSizeF small{300, 44};
    static constexpr QSizeF big{676, 262};

    Toolbar(Engine& engine, ScreenSource& screens, WindowSystem& windows, SubtitleScreen* subScreen,
        const HotKeys& hotKeys, QObject* parent = nullptr);
    ~Toolbar() override;

    // Windows other parts of the program build; a control whose window is not connected
    // stays visibly disabled.
    std::function<void()> openCamera;
    std::function<void()> translatorSettings;
    // Ends the program (the close button); the application's quit by default.
    std::function<void()> quitApp;
    // Where the pointer is, in Qt global coordinates; the cursor by default.
    std::function<QPoint()> pointer;

    // Places the pill (remembered position or the top centre of the main screen) and
    // shows it with its entrance.
    void start();
    // Brings the panel to the front without taking the focus; a collapsed toolbar stays
    // collapsed.
    void bringToFront();

    void refresh();
    void expand();
    void collapse();
    bool isExpanded() const { return m_expanded; }

    // Ids shown as on whatever the engine says; takes effect at the next refresh().
    QSet<QString> forceOn;

    // A line about something that went wrong elsewhere (for example translations that
    // keep failing), shown with the key problems in the toolbar's tooltip; empty clears it.
    void setNotice(const QString& text);

    // Hover: the pointer entered or left the island. Expansion and collapse follow
    // after a delay, as pending work the opposite event cancels.
    void hoverIn();
    void hoverOut();
    bool expandPending() const { return m_expandWork.isActive(); }
    bool collapsePending() const { return m_collapseWork.isActive(); }
    // What the pending work runs when its time has come.
    void expandWorkDue();
    void collapseWorkDue();

    // Menu and button targets.
    void subtitle();
    void once();
    void pin();
    void comic();
    void speak();
    void size();
    void camera();
    void subScreen();
    void openTranslator();
    void langPicked(int tag);
    void contentPicked(int tag);
    void pickScreen(quint32 displayID);
    void chooseBand();
    void resetBand();
    void setOpacity(int percent);
    void openPrivacy();
    void quit();

    // The two menus of the quick buttons, built afresh with the current check marks;
    // the caller owns them.
    QMenu* screenMenu();
    QMenu* settingsMenu();

    // Parts, for the delegate and for tests.
    Panel* panel() const { return m_panel; }
    IslandRoot* root() const { return m_root; }
    GlassBox* box() const { return m_box; }
    GlowBorder* rim() const { return m_rim; }
    QWidget* compactView() const { return m_compact; }
    QWidget* expandedView() const { return m_expandedView; }
    QString statusText() const;
    QString headStatus() const;
    QString engineText() const;
    QString engineChipText() const;
    QColor engineDotColor() const;
    QPushButton* langPopup() const { return m_langPopup; }
    QMenu* langMenu() const { return m_langMenu; }
    QWidget* engineChip() const;
    QuickButton* closeButton() const { return m_close; }
    ActivityBars* bars() const { return m_bars; }
    const QMap<QString, ModeCard*>& cards() const { return m_cards; }
    const QList<ModeCard*>& cardOrder() const { return m_cardOrder; }
    const QMap<QString, QuickButton*>& quick() const { return m_quick; }
    const QList<QuickButton*>& quickOrder() const { return m_quickOrder; }
    // The frame the panel is at, or is heading to while it animates (flipped).
    QRectF targetFrame() const { return m_target; }
    // The panel's frame right now (flipped).
    QRectF currentFrame() const;

    // Shortest text form of a point, "{x, y}", and back; none when unreadable.
    static QString pointToString(QPointF p);
    static std::optional<QPointF> pointFromString(const QString& text);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildCompact();
    void buildExpanded();
    void buildLangMenu();
    void updateToolTip();
    void updateEnabled();
    void place();
    void entrance();
    // Lays the body out for a panel of size w × h (Qt pixels).
    void layoutBody(double w, double h);
    // Moves the panel to `frame` (flipped), animated over `ms` with `easing` or at once.
    void setFrame(const QRectF& frame, int ms, const QEasingCurve& easing);
    void applyFrame(const QRectF& frame);
    void stagger();
    void stopStagger();
    // The controls take the pointer again once nothing moves.
    void motionOver();
    void rememberPosition();
    void popUp(QMenu* menu, QWidget* anchor);
    bool menuOpen() const;

    Engine& m_engine;
    ScreenSource& m_screens;
    WindowSystem& m_windows;
    SubtitleScreen* m_subScreen;
    const HotKeys& m_hotKeys;

    Panel* m_panel;
    IslandRoot* m_root;
    GlassBox* m_box;
    GlowBorder* m_rim;
    QWidget* m_compact;
    QWidget* m_expandedView;
    toolbar_detail::ShadowLabel* m_statusText = nullptr;
    ActivityBars* m_bars = nullptr;
    Dot* m_engineDot = nullptr;
    toolbar_detail::ShadowLabel* m_engineText = nullptr;
    toolbar_detail::ShadowLabel* m_headStatus = nullptr;
    QPushButton* m_langPopup = nullptr;
    QMenu* m_langMenu = nullptr;
    toolbar_detail::EngineChip* m_engineChip = nullptr;
    QuickButton* m_close = nullptr;
    QMap<QString, ModeCard*> m_cards;
    QList<ModeCard*> m_cardOrder;
    QMap<QString, QuickButton*> m_quick;
    QList<QuickButton*> m_quickOrder;
    QList<QRect> m_staggerHome; // where each staggered view rests

    bool m_started = false;
    bool m_expanded = false;
    QTimer m_expandWork;
    QTimer m_collapseWork;
    QTimer m_saveWork;
    QRectF m_target;
    QRect m_applied; // the panel geometry we set last (Qt)
    QVariantAnimation m_frameAnim;
    QRectF m_animFrom;
    QVariantAnimation m_drop;
    double m_dropDuration = 0;
    QList<QVariantAnimation*> m_staggerAnims;
    QString m_notice;
    QPointer<QMenu> m_openMenu;
};
