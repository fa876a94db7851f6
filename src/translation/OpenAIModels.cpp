/*
 * Picks which OpenAI models to offer: a fixed list, or a ranking of the ids passed in, which are
 * filtered by shape, parsed, sorted and reduced to one per size.
 */
#include "OpenAIModels.h"

#include <QRegularExpression>

#include <algorithm>

namespace OpenAIModels {

QStringList fallback()
{
    return {QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.4-nano"), QStringLiteral("gpt-4.1-mini"),
        QStringLiteral("gpt-4o-mini")};
}

QStringList rank(const QStringList& ids)
{
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("gpt-[0-9]+(\\.[0-9]+)?-(mini|nano)")));
    QList<OAModel> models;
    for (const QString& id : ids) {
        if (!shape.match(id).hasMatch())
            continue;
        const QStringList fields = id.mid(4).split(QLatin1Char('-'));
        QList<int> numbers;
        for (const QString& n : fields.at(0).split(QLatin1Char('.'))) {
            bool ok = false;
            const int v = n.toInt(&ok);
            if (ok)
                numbers.append(v);
        }
        // "gpt-5.4-mini" gives 5, 4 and "mini"; "gpt-5-mini" has no second number, so its minor is
        // 0 and it ranks below 5.4.
        models.append({id, numbers.value(0, 0), numbers.value(1, 0), fields.value(1)});
    }
    // Versions compare as numbers, so 5.10 beats 5.4.
    std::stable_sort(models.begin(), models.end(),
        [](const OAModel& a, const OAModel& b) { return a.major != b.major ? a.major > b.major : a.minor > b.minor; });

    QStringList out;
    for (const QString& size : {QStringLiteral("mini"), QStringLiteral("nano")}) {
        const auto it = std::find_if(models.begin(), models.end(), [&](const OAModel& m) { return m.size == size; });
        if (it != models.end())
            out.append(it->id);
    }
    // The letter in "4o" fails the shape above, so this id cannot already be in the list.
    if (ids.contains(QStringLiteral("gpt-4o-mini")))
        out.append(QStringLiteral("gpt-4o-mini"));
    return out;
}

} // namespace OpenAIModels
