#pragma once

#include "CameraDevices.h"
#include "CameraFrame.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <optional>

class Engine;

// Reads subtitles from a video device instead of the screen: opens one device, keeps only
// its newest frame, and cuts the subtitle box out of that frame for recognition. A still
// picture can stand in for a device (feed). Lives on one thread (the main thread in the
// desktop program); only frame delivery comes from elsewhere.
class CameraSource : public QObject {
    Q_OBJECT
public:
    // `devices` lists and opens the video inputs; none for a source that is only ever fed
    // pictures.
    explicit CameraSource(CameraDevices* devices, QObject* parent = nullptr);
    ~CameraSource() override;

    // Opens the device with this id, or the preferred one when it is not there (or no id
    // is given), and starts frame delivery. None on success, else a Thai message for the
    // user. Remembers the device actually opened as the chosen camera.
    QCoro::Task<std::optional<QString>> start(std::optional<QString> id = std::nullopt);
    // What the live loop calls while the camera is not running: start(), except after the
    // running device was pulled out, when it waits for the user to choose a device again
    // (or for that device to come back).
    QCoro::Task<> startForLiveLoop(std::optional<QString> id);
    // Stops delivery and forgets the newest frame.
    void stop();
    // Makes a still picture the newest frame, as if a device had delivered it.
    void feed(const QImage& image);

    // The subtitle box (normalized, origin at the lower left) cut out of the newest frame,
    // enlarged towards 360 pixels of height for small boxes; none without a frame or for
    // a box under 8 pixels.
    std::optional<QImage> snapshot(QRectF box) const;
    // The newest frame as it is, for the preview.
    CameraFrame latestFrame() const;

    QList<CameraDevice> devices() const;
    static std::optional<CameraDevice> preferred(const QList<CameraDevice>& devices);
    // Linux names no device types: a phone is known by its name (or its webcam app's), a
    // built-in camera too; everything else is external, capture cards included.
    static bool isPhone(const CameraDevice& device);
    static bool isBuiltIn(const CameraDevice& device);

    bool running() const { return m_running; }
    QString deviceName() const { return m_deviceName; }
    QSizeF videoSize() const;
    // The device that was pulled out while running, until a device is chosen again.
    const std::optional<CameraDevice>& unplugged() const { return m_unplugged; }

    // Plugs the live loop's camera branch into this source.
    void connectEngine(Engine& engine);

    // The user's texts.
    static QString notFoundMessage() { return QStringLiteral("ไม่พบกล้องหรือการ์ดแคปเจอร์"); }
    static QString busyMessage(const QString& name);
    static QString unpluggedMessage(const QString& name);

Q_SIGNALS:
    // A frame arrived (coalesced: one notice per turn of the event loop at most).
    void frameArrived();
    // A device was connected or disconnected (after this source noticed its own device
    // going).
    void devicesChanged();
    // The running device was pulled out: `message` is the whole line to show.
    void deviceUnplugged(const QString& message);
    void runningChanged(bool running);
    // Internal: the start in progress came to its end.
    void startSettled();

private:
    void deliver(CameraFrame frame);
    void onDevicesChanged();
    void onDeviceFailed();
    void setRunning(bool running);
    // Stops the device and forgets its frames.
    void halt();
    void loseDevice(const CameraDevice& device);

    CameraDevices* m_devices;
    mutable QMutex m_lock;
    CameraFrame m_latest; // guarded by m_lock
    QSizeF m_videoSize{1920, 1080}; // guarded by m_lock
    bool m_delivering = false; // guarded by m_lock: frames of a stopped device are dropped
    bool m_running = false;
    QString m_deviceName;
    // The device opened last and not stopped since: the one whose going away is noticed.
    std::optional<CameraDevice> m_open;
    std::optional<CameraDevice> m_unplugged;
    // Starts run one at a time, as the user made them; stop() ends the one in progress.
    bool m_starting = false;
    int m_stopCount = 0;
    std::atomic_bool m_notifyPending{false};
};
