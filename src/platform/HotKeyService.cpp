#include "HotKeyService.h"

#include <QPointer>
#include <QTimer>

HotKeyService::~HotKeyService() = default;

void HotKeyService::deliver(quint32 id)
{
    // The action may open windows, start modes or grab the keyboard: none of that
    // belongs inside the dispatch of the key event that asked for it.
    QTimer::singleShot(0, this, [this, id] { Q_EMIT pressed(id); });
}

void HotKeyService::setFailures(const QList<Failure>& failures)
{
    if (failures == m_failures)
        return;
    m_failures = failures;
    Q_EMIT failuresChanged();
}

QList<HotKeyService::Failure> NoHotKeys::setBindings(const QList<Binding>& bindings)
{
    QList<Failure> out;
    for (const Binding& b : bindings)
        out.append({b.id, Refusal::Unsupported});
    setFailures(out);
    return out;
}
