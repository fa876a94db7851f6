/*
 * Replaces the whole registered set on each setBindings call, reporting held keys as failures, and
 * press looks up that set.
 */
#include "TestHotKeys.h"

QList<HotKeyService::Failure> TestHotKeys::setBindings(const QList<Binding>& bindings)
{
    ++m_setCalls;
    m_registered.clear();
    QList<Failure> out;
    for (const Binding& b : bindings) {
        if (m_held.contains(b.key))
            out.append({b.id, Refusal::HeldByOther});
        else
            m_registered.append(b);
    }
    setFailures(out);
    return out;
}

bool TestHotKeys::press(QKeyCombination key)
{
    // If two bindings share a key, the earlier one is delivered.
    for (const Binding& b : std::as_const(m_registered)) {
        if (b.key == key) {
            deliver(b.id);
            return true;
        }
    }
    return false;
}
