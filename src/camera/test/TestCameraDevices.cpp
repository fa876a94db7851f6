/*
 * Simulates video inputs in memory: opening, closing and unplugging only change the stored list
 * and open id, and frames reach onFrame synchronously on the caller's thread.
 */
#include "TestCameraDevices.h"

QCoro::Task<std::optional<QSize>> TestCameraDevices::open(CameraDevice device)
{
    close();
    m_opens.append(device.id);
    const bool listed = std::any_of(
        m_devices.begin(), m_devices.end(), [&device](const CameraDevice& d) { return d.id == device.id; });
    // A refused open has still closed the previous device and recorded its id in m_opens.
    if (!listed || busy.contains(device.id))
        co_return std::nullopt;
    m_openId = device.id;
    co_return frameSize;
}

void TestCameraDevices::close() { m_openId.reset(); }

void TestCameraDevices::setDevices(const QList<CameraDevice>& devices)
{
    m_devices = devices;
    Q_EMIT devicesChanged();
}

void TestCameraDevices::unplug(const QString& id)
{
    m_devices.removeIf([&id](const CameraDevice& d) { return d.id == id; });
    if (m_openId == id)
        m_openId.reset();
    Q_EMIT devicesChanged();
}

void TestCameraDevices::deliver(const QImage& picture)
{
    // No open device is needed for delivery.
    if (onFrame)
        onFrame(CameraFrame(picture));
}
