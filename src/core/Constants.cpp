/*
 * Looks codes up in table order, so the first duplicate wins.
 */
#include "Constants.h"

QString nameForCode(const QList<CodeName>& table, const QString& code)
{
    for (const auto& entry : table) {
        if (entry.code == code)
            return entry.name;
    }
    return code;
}
