/*
 * Turns the program's key bindings into shortcuts registered with the desktop, and the desktop's
 * Activated signals back into binding ids. setBindings() stores the list, raises a generation
 * number and starts bind(), which opens the session on first use, sends the list and reports what
 * was not granted. The generation lets a late answer to an older list be recognised and dropped.
 * Ids travel as decimal strings in both directions.
 */
#include "PortalHotKeys.h"

#include "Async.h"
#include "Log.h"
#include "Portal.h"

#include <QDBusMessage>
#include <QKeySequence>
#include <QSet>

namespace {

const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

} // namespace

// The types are registered before bind() can send a list of them, and the signal is connected
// before a session exists, so no early activation is missed.
PortalHotKeys::PortalHotKeys(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    portal::registerTypes();
    m_bus.connect(portal::service, portal::objectPath, kShortcuts, QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusMessage)));
}

// NoBlock sends the close without waiting for its reply, so shutting down does not hang on the
// portal.
PortalHotKeys::~PortalHotKeys()
{
    if (!m_session.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            portal::service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
        m_bus.call(close, QDBus::NoBlock);
    }
}

bool PortalHotKeys::offered(const QDBusConnection& bus)
{
    return portal::offers(bus, kShortcuts).kind == portal::Offer::Offered;
}

// Ctrl+Alt+1 becomes "CTRL+ALT+1", and Shift+A becomes "SHIFT+a". The modifiers are added in a
// fixed order, whatever order they were pressed in.
QString PortalHotKeys::trigger(QKeyCombination key)
{
    // The desktop portal's trigger text: modifiers by their own names, then the key as its
    // keysym name (letters in lower case).
    QString base = QKeySequence(key.key()).toString(QKeySequence::PortableText);
    if (base.isEmpty())
        return {};
    if (base.size() == 1)
        base = base.toLower();
    QStringList parts;
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        parts.append(QStringLiteral("CTRL"));
    if (mods & Qt::AltModifier)
        parts.append(QStringLiteral("ALT"));
    if (mods & Qt::ShiftModifier)
        parts.append(QStringLiteral("SHIFT"));
    if (mods & Qt::MetaModifier)
        parts.append(QStringLiteral("LOGO"));
    parts.append(base);
    return parts.join(QLatin1Char('+'));
}

// The list and generation are updated before bind() starts, because bind() reads both from the
// members rather than taking arguments.
QList<HotKeyService::Failure> PortalHotKeys::setBindings(const QList<Binding>& bindings)
{
    m_wanted = bindings;
    m_bound = false;
    ++m_generation;
    spawn(bind(), lcShell(), "registering the global shortcuts");
    return {};
}

QCoro::Task<> PortalHotKeys::bind()
{
    if (m_session.isEmpty()) {
        if (m_creating)
            co_return; // the session under way registers the newest bindings
        m_creating = true;
        const portal::Response created = co_await portal::createSession(m_bus, kShortcuts);
        m_creating = false;
        // The session path stays empty after a refusal, so the next setBindings() asks for a
        // session again.
        if (created.code != portal::Response::Success) {
            qCWarning(lcShell) << "the desktop refused a global-shortcuts session; the session-bus actions remain";
            QList<Failure> failures;
            for (const Binding& b : m_wanted)
                failures.append({b.id, Refusal::Declined});
            setFailures(failures);
            co_return;
        }
        m_session = portal::sessionHandle(created);
    }
    // Copied after the session is open, so a list replaced during that wait is the one sent. From
    // here to the answer, bind() works on its own copies.
    const int generation = m_generation;
    const QList<Binding> bindings = m_wanted;

    QList<portal::Shortcut> shortcuts;
    QList<Failure> failures;
    for (const Binding& b : bindings) {
        const QString preferred = trigger(b.key);
        if (preferred.isEmpty()) {
            // Such a binding is left out of the request but still reported, and the others go
            // ahead.
            failures.append({b.id, Refusal::NotOnKeyboard});
            continue;
        }
        QVariantMap properties;
        properties.insert(QStringLiteral("description"),
            QStringLiteral("Sabrevane: ") + QKeySequence(b.key).toString(QKeySequence::NativeText));
        properties.insert(QStringLiteral("preferred_trigger"), preferred);
        shortcuts.append({QString::number(b.id), properties});
    }
    QVariantList bindArgs;
    bindArgs << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
             << QVariantMap();
    const portal::Response answer
        = co_await portal::request(m_bus, kShortcuts, QStringLiteral("BindShortcuts"), bindArgs);
    // If generation 1 is waiting and setBindings() makes it 2, the answer to 1 is dropped here and
    // the later bind() reports instead.
    if (generation != m_generation)
        co_return;

    // Stays empty when the request is refused or the answer has no list, so every shortcut sent is
    // then reported as declined.
    QSet<QString> granted;
    if (answer.code == portal::Response::Success) {
        const QVariant list = answer.results.value(QStringLiteral("shortcuts"));
        if (list.canConvert<QDBusArgument>()) {
            for (const portal::Shortcut& s : qdbus_cast<QList<portal::Shortcut>>(list.value<QDBusArgument>()))
                granted.insert(s.id);
        }
    }
    for (const portal::Shortcut& s : shortcuts) {
        if (!granted.contains(s.id))
            failures.append({s.id.toUInt(), Refusal::Declined});
    }
    // Failures were gathered in two passes, unnamed keys first and declined ones second, so the
    // ids may be out of order.
    std::sort(failures.begin(), failures.end(), [](const Failure& a, const Failure& b) { return a.id < b.id; });
    // Marks that an answer came, not that it was favourable: it is also set when everything was
    // declined.
    m_bound = true;
    setFailures(failures);
}

// The signal is connected for the portal as a whole, so the session path has to be compared. Ids
// that do not parse as a number are ignored.
void PortalHotKeys::onActivated(const QDBusMessage& message)
{
    // (session, shortcut id, timestamp, options)
    const QVariantList args = message.arguments();
    if (args.size() < 2 || args.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    bool ok = false;
    const quint32 id = args.at(1).toString().toUInt(&ok);
    if (ok)
        deliver(id);
}
