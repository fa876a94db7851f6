#pragma once

#include <QCoro/QCoroTask>

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CameraWindow;
class Capturer;
class Engine;
class HotKeys;
class Toolbar;
class QAction;
class QMenu;
class QSystemTrayIcon;

// Brings up what the user touches outside the overlays when the program starts: the
// toolbar, the tray item and its menu, the global keys, the demo switches, and the
// start-up check that the screen can be read.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `camera` is the camera window, none where the program has none.
    AppDelegate(QStringList args, Engine& engine, Capturer& capturer, Toolbar& toolbar, HotKeys& hotKeys,
        CameraWindow* camera = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; run once the event loop is about to start.
    void applicationDidFinishLaunching();

    void showToolbar();
    void toggleSub();
    void openTranslator();
    void uiDemo();

    // The translation settings window, once the composition root has one; until then
    // its menu item is disabled.
    std::function<void()> translatorSettings;

    // A line about something that went wrong elsewhere, shown in the tray's tooltip (with
    // what keeps lines from being translated and the key problems); empty clears it.
    void setNotice(const QString& text);

    // Shows the camera window (the toolbar's camera button).
    void openCamera();

    // The picture of the camera demo switch: the argument after the first "--camdemo",
    // when it loads as an image.
    static std::optional<QImage> camDemoPicture(const QStringList& args);

    // Shows the tray menu at the pointer (what Activate does until a toolbar exists).
    void popUpMenu();

    QMenu* statusMenu() const { return m_menu.get(); }
    QSystemTrayIcon* status() const { return m_status; }

private:
    void buildStatusItem();
    void showKeyProblems();
    void updateTrayToolTip();
    // The checkable "start with the desktop session" item (an XDG autostart entry).
    void addAutostartItem();
    bool runDemoSwitches();
    void checkPermissionAtStart();

    QCoro::Task<> permissionCheck();

    QStringList m_args;
    Engine& m_engine;
    Capturer& m_capturer;
    Toolbar& m_toolbar;
    HotKeys& m_hotKeys;
    CameraWindow* m_camera;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_status = nullptr;
    QAction* m_showToolbar = nullptr;
    QAction* m_openTranslator = nullptr;
    // The key problems at the top of the tray menu, and the separator below them.
    QList<QAction*> m_problemItems;
    QString m_notice;
};
