#pragma once

#include "CameraDevices.h"

#include <QSet>

// Video inputs for tests: the devices the test lists, devices that refuse to open, and
// frames the test hands over as if the open device had delivered them.
class TestCameraDevices : public CameraDevices {
    Q_OBJECT
public:
    QList<CameraDevice> devices() const override { return m_devices; }
    QCoro::Task<std::optional<QSize>> open(CameraDevice device) override;
    void close() override;

    // Replaces the list, as plugging or pulling devices does, and says so.
    void setDevices(const QList<CameraDevice>& devices);
    // Takes one device away (it was pulled out).
    void unplug(const QString& id);
    // The open device breaks without leaving the list.
    void fail() { Q_EMIT failed(); }

    // Devices held by another program.
    QSet<QString> busy;
    // The frame size an open answers.
    QSize frameSize{1920, 1080};

    // Hands a picture over as the open device's newest frame (from any thread).
    void deliver(const QImage& picture);

    const std::optional<QString>& openId() const { return m_openId; }
    // Every device id open() was asked for, in order.
    const QStringList& opens() const { return m_opens; }

private:
    QList<CameraDevice> m_devices;
    std::optional<QString> m_openId;
    QStringList m_opens;
};
