/*
 * Builds the handshake that portal calls share: a method call returns at once, and the real answer
 * arrives later as a Response signal on a request object. request() works out that object's path
 * from a fresh token, listens there with a ResponseWaiter, then makes the call and suspends until
 * the waiter is answered. createSession() is one such request, and sessionHandle() reads its
 * result. The remaining functions probe for an interface and convert the structs that portals
 * exchange.
 */
#include "Portal.h"

#include <QCoro/QCoroDBus>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QUuid>

namespace portal {

// Reads the interface's "version" property, which tests the portal and the interface in one call.
// The call blocks the calling thread, for up to 10 seconds.
Offer offers(const QDBusConnection& bus, const QString& interface, const QString& at)
{
    if (!bus.isConnected())
        return {Offer::NoPortal, 0, QStringLiteral("no session bus")};
    QDBusMessage get = QDBusMessage::createMethodCall(
        at, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({interface, QStringLiteral("version")});
    // Asked once at start-up; a portal that is started on demand answers within this.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Properties.Get wraps its value in a D-Bus variant, so it is unwrapped once before the
        // number can be read.
        const QVariant v = reply.arguments().constFirst().value<QDBusVariant>().variant();
        return {Offer::Offered, v.toUInt(), {}};
    }
    const QString name = reply.errorName();
    // These four errors mean nobody answered at that name. Everything else, such as an unknown
    // interface or a reply without a value, counts as a portal lacking the interface.
    const Offer::Kind kind = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ChildExited")
            || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
        ? Offer::NoPortal
        : Offer::NoInterface;
    return {kind, 0, name + QStringLiteral(": ") + reply.errorMessage()};
}

// Id128 writes the UUID as 32 hex digits without braces or hyphens, which an object path element
// could not contain.
QString newToken() { return QStringLiteral("sabrevane_") + QUuid::createUuid().toString(QUuid::Id128); }

// A connection named ":1.42" asking for kind "request" gets
// "/org/freedesktop/portal/desktop/request/1_42/" followed by the token: the colon is dropped and
// dots become underscores.
QString handlePath(const QDBusConnection& bus, const QString& kind, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return objectPath + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

QCoro::Task<Response> request(QDBusConnection bus, QString interface, QString method, QVariantList arguments)
{
    const QString token = newToken();
    const QString path = handlePath(bus, QStringLiteral("request"), token);
    // Listening starts before the call: a portal that needs no dialog may answer at once.
    ResponseWaiter waiter;
    bus.connect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &waiter,
        SLOT(onResponse(uint, QVariantMap)));
    // A portal that dies while the user looks at its dialog never answers.
    QDBusServiceWatcher gone(service, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &waiter, &ResponseWaiter::onPortalGone);

    // The token has to travel in the options, because the path listened on above was derived from
    // it. An empty argument list still gains an options map.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(call);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
            &waiter, SLOT(onResponse(uint, QVariantMap)));
        throw Error((method + QStringLiteral(": ") + reply.errorName() + QStringLiteral(" ") + reply.errorMessage())
                        .toStdString());
    }
    // The Response may have come while the method reply was awaited. Waiting for done() then would
    // never end, since the signal has already been emitted.
    if (!waiter.answered)
        co_await qCoro(&waiter, &ResponseWaiter::done);
    bus.disconnect(service, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &waiter,
        SLOT(onResponse(uint, QVariantMap)));
    Response response = waiter.response;
    co_return response;
}

QCoro::Task<Response> createSession(QDBusConnection bus, QString interface)
{
    // Argument lists are built before the co_await: g++ 12 cannot keep an initializer
    // list alive across one.
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), newToken());
    QVariantList arguments;
    arguments.append(options);
    const Response created = co_await request(bus, interface, QStringLiteral("CreateSession"), arguments);
    co_return created;
}

QString sessionHandle(const Response& created)
{
    // An object path by the interface's description, a string in the screen cast's.
    const QVariant handle = created.results.value(QStringLiteral("session_handle"));
    if (handle.userType() == qMetaTypeId<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

// Field order here and in the reading operator must match the "(sa{sv})" signature.
QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

// Must run before a Shortcut list is put into a call, since QtDBus marshals custom types only once
// they are registered.
void registerTypes()
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

// On false, both outputs keep the values the caller gave them.
bool readPair(const QVariant& value, int& first, int& second)
{
    if (!value.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::StructureType)
        return false;
    arg.beginStructure();
    arg >> first >> second;
    arg.endStructure();
    return true;
}

// The first answer wins: a portal that vanishes after its Response cannot overwrite the result.
// The flag and response are stored before done() is emitted, so the resumed request() finds them
// complete.
void ResponseWaiter::onResponse(uint code, const QVariantMap& results)
{
    if (answered)
        return;
    answered = true;
    response = {code, results};
    Q_EMIT done();
}

// Ends the wait as if the portal had answered Other with no results, so callers need no separate
// path for it.
void ResponseWaiter::onPortalGone() { onResponse(Response::Other, {}); }

} // namespace portal
