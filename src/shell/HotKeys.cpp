/*
 * Turns a list of key entries and the stored settings into system-wide keys that run engine
 * actions. setEntries() resolves each entry to a key, a duplicate or an invalid text;
 * registerAll() then hands the keys in force to the HotKeyService, and a press comes back as an id
 * that onPressed() maps to the entry's action. The id is the entry's position plus one throughout,
 * so the order of m_entries must not change between registration and a press. Refusals stay with
 * the service and are read afresh by problems(), which feeds the log.
 */
#include "HotKeys.h"

#include "Engine.h"
#include "Log.h"
#include "Settings.h"

#include <QRegularExpression>

namespace {

QString settingsKey(const QString& name) { return QStringLiteral("hotKeys/") + name; }

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

QString labelOf(QKeyCombination key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

} // namespace

HotKeys::HotKeys(HotKeyService& service, QList<HotKeyEntry> entries, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
    setEntries(std::move(entries));
    connect(&m_service, &HotKeyService::pressed, this, &HotKeys::onPressed);
    connect(&m_service, &HotKeyService::failuresChanged, this, [this] {
        logProblems();
        Q_EMIT problemsChanged();
    });
}

QList<HotKeyEntry> HotKeys::defaultEntries(Engine& engine)
{
    Engine* e = &engine;
    const QList<std::pair<QString, std::function<void()>>> actions{
        {QStringLiteral("toggleSubtitle"), [e] { e->toggleSubtitle(); }},
        {QStringLiteral("translateOnce"), [e] { e->translateOnce(); }},
        {QStringLiteral("toggleSpeak"), [e] { e->toggleSpeak(); }},
        {QStringLiteral("stepSize"), [e] { e->stepSize(); }},
        {QStringLiteral("togglePin"), [e] { e->togglePin(); }},
        {QStringLiteral("toggleComic"), [e] { e->toggleComic(); }},
        {QStringLiteral("cycleLang"), [e] { e->cycleLang(); }},
    };
    QList<HotKeyEntry> out;
    // Ids follow from the order of this list: toggleSubtitle gets F1 and id 1, cycleLang gets F7
    // and id 7. The toolbar's key constants rely on it.
    for (qsizetype i = 0; i < actions.size(); ++i)
        out.append({actions.at(i).first, QStringLiteral("F%1").arg(i + 1), actions.at(i).first, actions.at(i).second});
    // For keyboards whose function keys the system or a game takes.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // The same actions again as ids 8 to 14. The name gains a 2, as in toggleSubtitle2, so
        // that each has its own settings key, while the action name stays equal and marks the two
        // as interchangeable.
        out.append({actions.at(i).first + QStringLiteral("2"), QStringLiteral("Ctrl+Alt+%1").arg(i + 1),
            actions.at(i).first, actions.at(i).second});
    }
    return out;
}

std::optional<QKeyCombination> HotKeys::parse(const QString& text)
{
    // People write the modifiers the way their desktop names them.
    QString t = text.trimmed();
    t.replace(QRegularExpression(QStringLiteral("\\bcontrol\\b"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("Ctrl"));
    t.replace(QRegularExpression(QStringLiteral("\\b(super|win)\\b"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("Meta"));
    const QKeySequence seq = QKeySequence::fromString(t, QKeySequence::PortableText);
    // An empty text gives a count of 0 and "F1, F2" a count of 2; neither is one combination.
    if (seq.count() != 1)
        return std::nullopt;
    const QKeyCombination key = seq[0];
    // Refused are keys Qt cannot name, a bare modifier such as Shift, and combinations on the
    // numeric keypad.
    if (key.key() == Qt::Key_unknown || isModifierKey(key.key()) || (key.keyboardModifiers() & Qt::KeypadModifier))
        return std::nullopt;
    return key;
}

void HotKeys::setEntries(QList<HotKeyEntry> entries)
{
    m_entries.clear();
    for (HotKeyEntry& e : entries) {
        Bound b;
        const QVariant stored = Settings::value(settingsKey(e.name));
        // Nothing stored means the default; a stored empty text is kept as it is and leaves the
        // entry without a key or a complaint.
        if (!stored.isValid())
            b.text = e.defaultKey;
        else if (stored.typeId() == QMetaType::QStringList)
            b.text = stored.toStringList().join(QStringLiteral(", ")).trimmed(); // "F1, F2" read as a list
        else
            b.text = stored.toString().trimmed();
        if (!b.text.isEmpty()) {
            b.key = parse(b.text);
            b.invalid = !b.key;
        }
        if (b.key) {
            // The earliest entry keeps a contested key. With F1 on toggleSubtitle, a later F1 is a
            // silent duplicate if its action is toggleSubtitle too, and invalid if its action is
            // togglePin. A duplicate keeps its key for labels but is not registered.
            for (const Bound& earlier : std::as_const(m_entries)) {
                if (!earlier.key || *earlier.key != *b.key)
                    continue;
                if (earlier.entry.action == e.action) {
                    b.duplicate = true;
                } else {
                    b.key.reset();
                    b.invalid = true;
                }
                break;
            }
        }
        // Moved last, because the comparison above still reads e.action.
        b.entry = std::move(e);
        m_entries.append(std::move(b));
    }
    logProblems();
}

void HotKeys::registerAll()
{
    QList<HotKeyService::Binding> bindings;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Bound& b = m_entries.at(i);
        // Skipped entries leave gaps in the ids rather than shifting them: if entry 2 has no key,
        // entry 3 is still id 3.
        if (b.key && !b.duplicate)
            bindings.append({static_cast<quint32>(i + 1), *b.key});
    }
    m_service.setBindings(bindings);
    logProblems();
    Q_EMIT problemsChanged();
}

void HotKeys::onPressed(quint32 id)
{
    // Id 0 becomes -1 and is refused along with ids past the end.
    const qsizetype i = static_cast<qsizetype>(id) - 1;
    if (i < 0 || i >= m_entries.size() || !m_entries.at(i).entry.run)
        return;
    m_entries.at(i).entry.run();
}

QString HotKeys::keyLabel(quint32 id) const
{
    const qsizetype i = static_cast<qsizetype>(id) - 1;
    if (i < 0 || i >= m_entries.size() || !m_entries.at(i).key)
        return {};
    return labelOf(*m_entries.at(i).key);
}

QString HotKeys::shortcutLine() const
{
    // The two rows of seven: named as a range while they hold the usual keys, else the
    // keys in force one by one.
    const auto row = [this](qsizetype from, const QString& usual) -> QString {
        QStringList keys;
        // A row counts as usual when all seven entries exist and each text equals its default.
        // With F3 changed to F9 the row is spelled out as F1, F2, F9, F4 and so on.
        bool asUsual = m_entries.size() >= from + 7;
        for (qsizetype i = from; i < std::min<qsizetype>(from + 7, m_entries.size()); ++i) {
            const QString label = keyLabel(static_cast<quint32>(i + 1));
            asUsual = asUsual && m_entries.at(i).key && m_entries.at(i).text == m_entries.at(i).entry.defaultKey;
            if (!label.isEmpty())
                keys.append(label);
        }
        if (asUsual)
            return usual;
        return keys.join(QStringLiteral(", "));
    };
    const QString fkeys = row(0, QStringLiteral("F1–F7 (ถ้าไม่ติดให้กด fn+F1)"));
    const QString chords = row(7, QStringLiteral("Ctrl+Alt+1–7"));
    QStringList parts;
    if (!fkeys.isEmpty())
        parts.append(fkeys);
    if (!chords.isEmpty())
        parts.append(chords);
    if (parts.isEmpty())
        return QStringLiteral("คีย์ลัด: ไม่มี");
    return QStringLiteral("คีย์ลัด: ") + parts.join(QStringLiteral(" หรือ "));
}

QStringList HotKeys::problems() const
{
    QStringList out;
    const QList<HotKeyService::Failure> failures = m_service.failures();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Bound& b = m_entries.at(i);
        if (b.invalid) {
            out.append(QStringLiteral("ปุ่มลัด ") + b.text + QStringLiteral(" ไม่ถูกต้อง"));
            continue;
        }
        if (!b.key)
            continue;
        // Unsupported adds no line here, since it holds for the platform and not for one key;
        // logProblems() reports it once.
        for (const HotKeyService::Failure& f : failures) {
            if (f.id != static_cast<quint32>(i + 1))
                continue;
            if (f.why == HotKeyService::Refusal::HeldByOther)
                out.append(QStringLiteral("ปุ่มลัด ") + labelOf(*b.key) + QStringLiteral(" ใช้ไม่ได้ (โปรแกรมอื่นจองไว้)"));
            else if (f.why == HotKeyService::Refusal::NotOnKeyboard)
                out.append(QStringLiteral("ปุ่มลัด ") + b.text + QStringLiteral(" ไม่ถูกต้อง"));
            else if (f.why == HotKeyService::Refusal::Declined)
                out.append(QStringLiteral("ปุ่มลัด ") + labelOf(*b.key) + QStringLiteral(" ใช้ไม่ได้ (เดสก์ท็อปไม่อนุญาต)"));
        }
    }
    // Two entries with the same bad text give the same line.
    out.removeDuplicates();
    return out;
}

void HotKeys::logProblems()
{
    // Each problem once per run, however often the keyboard map changes.
    for (const QString& p : problems()) {
        if (!m_logged.contains(p)) {
            m_logged.append(p);
            qCWarning(lcShell).noquote() << p;
        }
    }
    const QList<HotKeyService::Failure> failures = m_service.failures();
    const bool unsupported = std::any_of(failures.begin(), failures.end(),
        [](const HotKeyService::Failure& f) { return f.why == HotKeyService::Refusal::Unsupported; });
    const QString none = QStringLiteral("no system-wide keys on this platform; the session-bus actions remain");
    if (unsupported && !m_logged.contains(none)) {
        m_logged.append(none);
        qCWarning(lcShell).noquote() << none;
    }
}
