#pragma once

#include "CameraDevices.h"
#include "Panel.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <memory>
#include <optional>

class CameraPreview;
class CameraSource;
class Engine;
class PillButton;
class QComboBox;
class QLabel;
class QVBoxLayout;
class Recognizer;
class WindowSystem;

// The floating panel of the camera window: hides on Escape and moves with a drag on its
// background (it is not a managed window, so it moves itself).
class CameraPanel : public EscPanel {
    Q_OBJECT
public:
    using EscPanel::EscPanel;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::optional<QPoint> m_grab; // pointer position relative to the panel's corner
};

// Where the user sets up reading from a camera or capture card: choose the device, watch
// its picture, drag the subtitle box over the game's subtitle line, see what is read
// there now, and switch live subtitles to the camera or back to the screen.
class CameraWindow : public QObject {
    Q_OBJECT
public:
    CameraWindow(
        CameraSource& source, Recognizer& recognizer, Engine& engine, WindowSystem& windows, QObject* parent = nullptr);
    ~CameraWindow() override;

    void show();
    void hide();
    // Lists the devices again.
    void reload();
    // Opens the device chosen in the list and says how that went.
    QCoro::Task<> start();
    // Reads the box once; runs every 0.6 s while the window is shown.
    QCoro::Task<> tick();
    void refresh();

    // The buttons' actions.
    void pick();
    void toggleRun();
    void useScreen();
    void openSubScreen();
    void resetBox();

    // A still picture in place of a camera (the camera demo): fed to the source, shown in
    // the preview, and the window shown.
    void showDemo(const QImage& picture);

    CameraPanel* panel() const { return m_panel.get(); }
    QComboBox* picker() const { return m_picker; }
    CameraPreview* preview() const { return m_preview; }
    QLabel* hint() const { return m_hint; }
    QLabel* reading() const { return m_reading; }
    PillButton* runBtn() const { return m_runBtn; }
    const QList<CameraDevice>& devices() const { return m_devices; }
    const QTimer& timer() const { return m_timer; }

    // Texts shown in the list and under it.
    static QString noDeviceItem() { return QStringLiteral("ไม่พบกล้อง / การ์ดแคปเจอร์"); }
    static QString phoneTip();
    static QString prefix(const CameraDevice& device);

private:
    void build();
    QCoro::Task<> runFromCamera();
    void setHint(const QString& text, bool error);
    void showRunState();
    void fitHeight();
    void fitActions(const QList<PillButton*>& row, int spacing);

    CameraSource& m_source;
    Recognizer& m_recognizer;
    Engine& m_engine;
    std::unique_ptr<CameraPanel> m_panel;
    QVBoxLayout* m_stack = nullptr;
    QComboBox* m_picker = nullptr;
    CameraPreview* m_preview = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_reading = nullptr;
    PillButton* m_runBtn = nullptr;
    QTimer m_timer;
    QList<CameraDevice> m_devices;

    // The box as last read, so a still picture is not recognized again every tick.
    struct LastRead {
        QImage image;
        QString lang;
        QString text;
    } m_lastRead;
};
