#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

// A call to the stand-in portal backend's control interface (consent, shortcuts pressed,
// the picture it casts). A plain method call: an interface object would introspect the
// stand-in and keep what it learned for the rest of the process.
template <typename... Args> QDBusMessage callStandin(const QString& method, const Args&... args)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.sabrevanetest"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.sabrevane.StandinPortal"), method);
    call.setArguments({QVariant::fromValue(args)...});
    return QDBusConnection::sessionBus().call(call);
}
