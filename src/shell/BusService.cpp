/*
 * Puts the engine's actions on the session bus and passes its state back as signals. A bus call
 * reaches a slot of BusAdaptor, which goes through its BusService to the engine; in the other
 * direction, engine signals become Shown or a hand-built PropertiesChanged message. claim() has to
 * succeed before callers can reach the object by name, and m_owned records that, so that release()
 * withdraws nothing otherwise. A second instance that finds the name taken can call
 * activateRunningInstance() to wake the first.
 */
#include "BusService.h"

#include "Engine.h"
#include "Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

BusService::BusService(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    // No pointer is kept: the adaptor is a child of this object, which deletes it, and
    // registerObject() exports the adaptors it finds among the children.
    new BusAdaptor(this);
}

BusService::~BusService() { release(); }

BusService::Claim BusService::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcShell) << "no session bus; the bus actions are off";
        return Claim::NoBus;
    }
    // The object goes up before the name, so that a caller who sees the name finds something
    // behind it.
    if (!bus.registerObject(QString::fromLatin1(kPath), this)) {
        qCWarning(lcShell) << "could not register the bus object:" << bus.lastError().message();
        return Claim::NoBus;
    }
    // Without queueing or replacement: a second instance must learn that it is second.
    const auto reply = bus.interface()->registerService(QString::fromLatin1(kService),
        QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        bus.unregisterObject(QString::fromLatin1(kPath));
        return Claim::NoBus;
    }
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QString::fromLatin1(kPath));
        return Claim::TakenByOther;
    }
    m_owned = true;
    return Claim::Owned;
}

void BusService::release()
{
    if (!m_owned)
        return;
    m_owned = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(kService));
    bus.unregisterObject(QString::fromLatin1(kPath));
}

bool BusService::activateRunningInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("Activate"));
    // Waits at most 3000 ms; an error or a timeout comes back as another message type and counts
    // as no answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

BusAdaptor::BusAdaptor(BusService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
    , m_lastSubtitleOn(service->engine().subtitleOn)
{
    setAutoRelaySignals(false);
    Engine& engine = service->engine();
    connect(&engine, &Engine::stateChanged, this, [this] {
        const bool on = m_service->engine().subtitleOn;
        // stateChanged does not say what changed, so the value is compared with the last one sent
        // and a signal goes out only for a real flip.
        if (on != m_lastSubtitleOn) {
            m_lastSubtitleOn = on;
            propertyChanged(QStringLiteral("SubtitleOn"), on);
        }
    });
    connect(&engine, &Engine::currentTextChanged, this,
        [this](const QString& th) { propertyChanged(QStringLiteral("CurrentText"), th); });
    connect(&engine, &Engine::shown, this, &BusAdaptor::Shown);
}

bool BusAdaptor::subtitleOn() const { return m_service->engine().subtitleOn; }
QString BusAdaptor::currentText() const { return m_service->engine().currentText(); }

void BusAdaptor::propertyChanged(const QString& name, const QVariant& value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(BusService::kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments of PropertiesChanged: the interface, the properties with their new values, and
    // the names that changed without a value, here none.
    signal << QString::fromLatin1(BusService::kInterface) << QVariantMap{{name, value}} << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void BusAdaptor::ToggleSubtitle() { m_service->engine().toggleSubtitle(); }
void BusAdaptor::TranslateOnce() { m_service->engine().translateOnce(); }
void BusAdaptor::TogglePin() { m_service->engine().togglePin(); }
void BusAdaptor::ToggleComic() { m_service->engine().toggleComic(); }
void BusAdaptor::ToggleSpeak() { m_service->engine().toggleSpeak(); }
void BusAdaptor::StepSize() { m_service->engine().stepSize(); }
void BusAdaptor::CycleLang() { m_service->engine().cycleLang(); }
void BusAdaptor::Activate()
{
    if (m_service->onActivate)
        m_service->onActivate();
}
