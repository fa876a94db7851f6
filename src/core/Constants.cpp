#include "Constants.h"

QString nameForCode(const QList<CodeName>& table, const QString& code)
{
    for (const auto& entry : table) {
        if (entry.code == code)
            return entry.name;
    }
    return code;
}

QMap<quint32, std::function<void()>>& hotKeyActions()
{
    static QMap<quint32, std::function<void()>> actions;
    return actions;
}

QList<std::optional<HotKeyRef>>& hotKeyRefs()
{
    static QList<std::optional<HotKeyRef>> refs;
    return refs;
}
