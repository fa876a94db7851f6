#pragma once

#include "CameraFrame.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// A video input as the system lists it.
struct CameraDevice {
    QString id; // stable while the device stays plugged in (the device node on V4L2)
    QString name; // what the system calls it
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// What the camera source needs from the video-capture framework: the list of video
// inputs and its changes, and one open device delivering frames. The desktop program
// uses Qt Multimedia (QtCameraDevices); tests list any devices and hand over pictures
// themselves.
class CameraDevices : public QObject {
    Q_OBJECT
public:
    ~CameraDevices() override;

    // Every video input, in the system's order.
    virtual QList<CameraDevice> devices() const = 0;

    // Opens `device` in place of whatever was open, at 1920 × 1080 where the device
    // offers it and otherwise at its largest size, and starts delivering frames. Answers
    // the size of the frames it delivers, or none when the device cannot be opened (gone,
    // or held by another program).
    virtual QCoro::Task<std::optional<QSize>> open(CameraDevice device) = 0;
    // Stops delivery and lets the device go.
    virtual void close() = 0;

    // Receives every delivered frame, on whatever thread the framework delivers on. Set
    // once, before the first open().
    std::function<void(CameraFrame)> onFrame;

Q_SIGNALS:
    // A video input was connected or disconnected.
    void devicesChanged();
    // The open device stopped working (pulled out, or failed after opening).
    void failed();
};
