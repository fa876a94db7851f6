#pragma once

#include "HotKeyService.h"

#include <QCoro/QCoroTask>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

// System-wide keys through the desktop portal's global shortcuts: one session for the
// program's life, every binding registered with the key it has here as the preferred
// trigger (the desktop may let the user change it), activations reported as presses.
// Registration answers later: setBindings() reports no failure at once, and the bindings
// the desktop did not grant follow through failuresChanged().
class PortalHotKeys : public HotKeyService {
    Q_OBJECT
public:
    explicit PortalHotKeys(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalHotKeys() override;

    // Whether the desktop offers global shortcuts through its portal.
    static bool offered(const QDBusConnection& bus = QDBusConnection::sessionBus());

    QList<Failure> setBindings(const QList<Binding>& bindings) override;

    // The trigger text the desktop portal takes ("CTRL+ALT+1", "F1"); empty for a
    // key it has no name for.
    static QString trigger(QKeyCombination key);

    // True once the desktop answered the latest registration.
    bool bound() const { return m_bound; }

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);

private:
    // Registers the newest bindings (m_wanted), opening the session first.
    QCoro::Task<> bind();

    QDBusConnection m_bus;
    QString m_session;
    QList<Binding> m_wanted;
    bool m_creating = false;
    bool m_bound = false;
    int m_generation = 0;
};
