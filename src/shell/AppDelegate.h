#pragma once

#include <QCoro/QCoroTask>

#include <QImage>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class CameraWindow;
class Capturer;
class Engine;
class QAction;
class QMenu;
class QSystemTrayIcon;

// Builds what the user touches outside the overlays when the program starts: the tray
// item and its menu, the application-wide shortcuts, the demo switches, and the
// start-up check that the screen can be read.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `camera` is the camera window, none where the program has none.
    AppDelegate(QStringList args, Engine& engine, Capturer& capturer, CameraWindow* camera = nullptr,
        QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; run once the event loop is about to start.
    void applicationDidFinishLaunching();

    void showToolbar();
    void toggleSub();
    void openTranslator();
    // Shows the camera window (the toolbar's camera button).
    void openCamera();

    // The picture of the camera demo switch: the argument after the first "--camdemo",
    // when it loads as an image.
    static std::optional<QImage> camDemoPicture(const QStringList& args);

    // Shows the tray menu at the pointer (what Activate does until a toolbar exists).
    void popUpMenu();

    QMenu* statusMenu() const { return m_menu.get(); }
    QSystemTrayIcon* status() const { return m_status; }
    // The tray item's tooltip: the program's name, and what is wrong with translating.
    QString toolTip() const;

private:
    void buildShortcuts();
    void buildStatusItem();
    bool runDemoSwitches();
    void checkPermissionAtStart();

    QCoro::Task<> permissionCheck();

    QStringList m_args;
    Engine& m_engine;
    Capturer& m_capturer;
    CameraWindow* m_camera;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_status = nullptr;
    QAction* m_showToolbar = nullptr;
    QAction* m_openTranslator = nullptr;
};
