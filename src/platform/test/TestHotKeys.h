#pragma once

#include "HotKeyService.h"

#include <QSet>

// System-wide keys for tests: registers what it is given, refuses the combinations the
// test says another program holds, and turns a simulated press of a combination into
// pressed(id) the way a real backend does (on a later turn of the loop).
class TestHotKeys : public HotKeyService {
    Q_OBJECT
public:
    QList<Failure> setBindings(const QList<Binding>& bindings) override;

    void setHeldByOther(const QSet<QKeyCombination>& held) { m_held = held; }
    // The registered bindings.
    const QList<Binding>& registered() const { return m_registered; }
    int setCalls() const { return m_setCalls; }

    // A press of `key`; false when nothing is registered for it.
    bool press(QKeyCombination key);

private:
    QSet<QKeyCombination> m_held;
    QList<Binding> m_registered;
    int m_setCalls = 0;
};
