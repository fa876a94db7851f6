#include "CameraSource.h"

#include "Engine.h"
#include "Geometry.h"
#include "Log.h"
#include "Settings.h"

#include <QCoro/QCoroSignal>

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinSide = 8; // pixels: a narrower or lower box holds no readable text
constexpr double kTargetHeight = 360; // pixels: where recognition reads small text well
constexpr double kMaxScale = 3;
constexpr double kMinScale = 1.05; // smaller enlargements only cost time

bool listed(const QList<CameraDevice>& devices, const QString& id)
{
    return std::any_of(devices.begin(), devices.end(), [&id](const CameraDevice& d) { return d.id == id; });
}

bool nameHolds(const CameraDevice& device, std::initializer_list<const char*> words)
{
    const QString name = device.name.toLower();
    return std::any_of(words.begin(), words.end(), [&name](const char* w) { return name.contains(QLatin1String(w)); });
}

} // namespace

CameraSource::CameraSource(CameraDevices* devices, QObject* parent)
    : QObject(parent)
    , m_devices(devices)
{
    if (!m_devices)
        return;
    m_devices->onFrame = [this](CameraFrame frame) { deliver(std::move(frame)); };
    connect(m_devices, &CameraDevices::devicesChanged, this, &CameraSource::onDevicesChanged);
    connect(m_devices, &CameraDevices::failed, this, &CameraSource::onDeviceFailed);
}

CameraSource::~CameraSource()
{
    if (m_devices) {
        m_devices->close();
        m_devices->onFrame = nullptr;
    }
}

QString CameraSource::busyMessage(const QString& name)
{
    return QStringLiteral("เปิด ") + name + QStringLiteral(" ไม่ได้ (อาจมีโปรแกรมอื่นใช้อยู่)");
}

QString CameraSource::unpluggedMessage(const QString& name)
{
    return QStringLiteral("✕ กล้อง ") + name + QStringLiteral(" ถูกถอดออก");
}

QList<CameraDevice> CameraSource::devices() const { return m_devices ? m_devices->devices() : QList<CameraDevice>(); }

bool CameraSource::isPhone(const CameraDevice& device)
{
    return nameHolds(device, {"iphone", "android", "phone", "droidcam", "camo"});
}

bool CameraSource::isBuiltIn(const CameraDevice& device)
{
    return !isPhone(device) && nameHolds(device, {"integrated", "built-in", "internal", "facetime"});
}

std::optional<CameraDevice> CameraSource::preferred(const QList<CameraDevice>& devices)
{
    const auto phone = std::find_if(devices.begin(), devices.end(), isPhone);
    if (phone != devices.end())
        return *phone;
    const auto external
        = std::find_if(devices.begin(), devices.end(), [](const CameraDevice& d) { return !isBuiltIn(d); });
    if (external != devices.end())
        return *external;
    if (!devices.isEmpty())
        return devices.first();
    return std::nullopt;
}

QSizeF CameraSource::videoSize() const
{
    const QMutexLocker lock(&m_lock);
    return m_videoSize;
}

void CameraSource::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

QCoro::Task<std::optional<QString>> CameraSource::start(std::optional<QString> id)
{
    // One at a time, in the order they were asked for: the second reopens after the first.
    while (m_starting)
        co_await qCoro(this, &CameraSource::startSettled);
    m_starting = true;
    struct Settle {
        CameraSource* source;
        ~Settle()
        {
            source->m_starting = false;
            // Queued: the next start goes on after this one has fully returned.
            QMetaObject::invokeMethod(source, &CameraSource::startSettled, Qt::QueuedConnection);
        }
    } settle{this};

    // Starting is choosing a device: whatever was pulled out before no longer matters.
    m_unplugged.reset();
    const QList<CameraDevice> all = devices();
    std::optional<CameraDevice> device;
    if (id) {
        const auto it = std::find_if(all.begin(), all.end(), [&id](const CameraDevice& d) { return d.id == *id; });
        if (it != all.end())
            device = *it;
    }
    if (!device)
        device = preferred(all);
    if (!device) {
        setRunning(false);
        co_return notFoundMessage();
    }

    const int stops = m_stopCount;
    {
        const QMutexLocker lock(&m_lock);
        m_delivering = true;
    }
    const std::optional<QSize> size = co_await m_devices->open(*device);
    if (stops != m_stopCount) {
        // Stopped while opening: the stop wins.
        m_devices->close();
        co_return std::nullopt;
    }
    if (!size) {
        m_open.reset();
        {
            const QMutexLocker lock(&m_lock);
            m_delivering = false;
        }
        setRunning(false);
        co_return busyMessage(device->name);
    }
    {
        const QMutexLocker lock(&m_lock);
        m_videoSize = QSizeF(*size);
    }
    m_deviceName = device->name;
    m_open = device;
    Settings::setCameraID(device->id);
    setRunning(true);
    co_return std::nullopt;
}

QCoro::Task<> CameraSource::startForLiveLoop(std::optional<QString> id)
{
    if (m_unplugged)
        co_return;
    // The device failed before the system's list caught up with its going: once the list
    // shows it gone, it was pulled out, not replaced by another device.
    if (m_open && !listed(devices(), m_open->id)) {
        loseDevice(*m_open);
        co_return;
    }
    co_await start(std::move(id));
}

void CameraSource::stop()
{
    ++m_stopCount;
    m_open.reset();
    halt();
}

void CameraSource::halt()
{
    if (m_devices)
        m_devices->close();
    {
        const QMutexLocker lock(&m_lock);
        m_delivering = false;
        m_latest = CameraFrame();
    }
    setRunning(false);
}

void CameraSource::feed(const QImage& image)
{
    {
        const QMutexLocker lock(&m_lock);
        m_latest = CameraFrame(image);
        m_videoSize = QSizeF(image.size());
    }
    setRunning(true);
    Q_EMIT frameArrived();
}

void CameraSource::deliver(CameraFrame frame)
{
    {
        const QMutexLocker lock(&m_lock);
        if (!m_delivering)
            return;
        m_latest = std::move(frame);
    }
    // Thirty frames a second need not be thirty queued events when the receiver is busy.
    if (!m_notifyPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_notifyPending = false;
                Q_EMIT frameArrived();
            },
            Qt::QueuedConnection);
    }
}

CameraFrame CameraSource::latestFrame() const
{
    const QMutexLocker lock(&m_lock);
    return m_latest;
}

std::optional<QImage> CameraSource::snapshot(QRectF box) const
{
    // Only the reference is taken under the lock; converting and cutting happen outside.
    const CameraFrame frame = latestFrame();
    if (frame.isNull())
        return std::nullopt;
    const double w = frame.size().width();
    const double h = frame.size().height();
    // Out to whole pixels, with y upwards from the bottom row. The tolerance keeps a
    // product like 0.95 × 1920 = 1824.0000000000002 from claiming one more column.
    constexpr double dust = 1e-6;
    const double x0 = std::max(0.0, std::floor(box.x() * w + dust));
    const double y0 = std::max(0.0, std::floor(box.y() * h + dust));
    const double x1 = std::min(w, std::ceil(box.x() * w + box.width() * w - dust));
    const double y1 = std::min(h, std::ceil(box.y() * h + box.height() * h - dust));
    if (x1 - x0 < kMinSide || y1 - y0 < kMinSide)
        return std::nullopt;

    const QImage image = frame.toImage();
    if (image.isNull())
        return std::nullopt;
    const QRect pixels = flippedToQt(QRectF(x0, y0, x1 - x0, y1 - y0), h).toRect();
    QImage crop = image.copy(pixels);
    const double scale = std::max(1.0, std::min(kTargetHeight / (y1 - y0), kMaxScale));
    if (scale > kMinScale)
        crop = crop.scaled(qRound(crop.width() * scale), qRound(crop.height() * scale), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
    if (crop.isNull())
        return std::nullopt;
    return crop;
}

void CameraSource::onDevicesChanged()
{
    const QList<CameraDevice> all = devices();
    if (m_open && !listed(all, m_open->id))
        loseDevice(*m_open);
    else if (m_unplugged && listed(all, m_unplugged->id))
        m_unplugged.reset(); // it is back: the live loop may open it again
    Q_EMIT devicesChanged();
}

void CameraSource::onDeviceFailed()
{
    if (!m_open)
        return;
    if (!listed(devices(), m_open->id)) {
        loseDevice(*m_open);
        return;
    }
    // Still listed: whoever reads the camera next opens it again. The last frame would
    // otherwise be read as if the picture had frozen.
    halt();
}

void CameraSource::loseDevice(const CameraDevice& device)
{
    qCWarning(lcCapture) << "video device" << device.name << "was disconnected";
    m_open.reset();
    m_unplugged = device;
    halt();
    Q_EMIT deviceUnplugged(unpluggedMessage(device.name));
}

void CameraSource::connectEngine(Engine& engine)
{
    engine.cameraSnapshot = [this](QRectF box) { return snapshot(box); };
    engine.cameraRunning = [this] { return m_running; };
    engine.cameraStart = [this] { return startForLiveLoop(Settings::cameraID()); };
}
