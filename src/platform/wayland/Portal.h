#pragma once

#include <QCoro/QCoroTask>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <stdexcept>

// The calls every XDG desktop portal interface shares: a method that answers later through
// a Request object's Response signal, and the check whether the desktop offers an
// interface at all. Main thread only.
namespace portal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A call the portal refused outright (no such method, bad arguments, portal gone).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a request ended: the user agreed, the user (or the desktop on their behalf) said no,
// or something else went wrong.
struct Response {
    enum Code : uint { Success = 0, Cancelled = 1, Other = 2 };
    uint code = Other;
    QVariantMap results;
};

// Whether the desktop offers `interface`, and in which version.
struct Offer {
    enum Kind { Offered, NoPortal, NoInterface };
    Kind kind = NoPortal;
    uint version = 0;
    QString detail; // the bus's own words when not offered
};
Offer offers(const QDBusConnection& bus, const QString& interface, const QString& at = service);

// A token for a request or session handle: unique within this process and valid as an
// object path element.
QString newToken();

// The path under which the portal publishes the object for `token` of this connection
// (kind: "request" or "session").
QString handlePath(const QDBusConnection& bus, const QString& kind, const QString& token);

// Calls `method` with `arguments`, whose last element is the options map (a handle token
// is added to it), and waits for the Response. Throws Error when the call itself fails.
QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments);

// One shortcut as the global-shortcuts interface passes it ("(sa{sv})").
struct Shortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s);
const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s);
// Makes Shortcut and its lists known to the bus (idempotent).
void registerTypes();

// Opens a session of `interface` (its CreateSession request); sessionHandle() reads the
// session's object path from a successful answer.
QCoro::Task<Response> createSession(QDBusConnection bus, QString interface);
QString sessionHandle(const Response& created);

// A struct of two ints ("(ii)") as the portal sends a position or a size.
bool readPair(const QVariant& value, int& first, int& second);

// Receives one Response signal.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    Response response;

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results);
    void onPortalGone();

Q_SIGNALS:
    void done();
};

} // namespace portal

Q_DECLARE_METATYPE(portal::Shortcut)
