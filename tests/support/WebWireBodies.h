#pragma once

// Replies of the two free web-translation endpoints as the real services send them: the
// free engine must read exactly these shapes.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace Wire {

// translate_a/single?client=gtx&dt=t: segments of [translated, source, null, null, n].
inline QByteArray mainReply(const QStringList& pieces)
{
    QJsonArray segments;
    for (const QString& p : pieces)
        segments.append(QJsonArray{p, QStringLiteral("source text"), QJsonValue(), QJsonValue(), 10});
    const QJsonArray top{segments, QJsonValue(), QStringLiteral("en"), QJsonValue(), QJsonValue(), QJsonValue(), 1,
        QJsonArray(), QJsonArray{QJsonArray{QStringLiteral("en")}, QJsonValue(), QJsonArray{1}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// translate_a/t?client=dict-chrome-ex: ["text"] for a given source language.
inline QByteArray backupReply(const QString& th)
{
    return QJsonDocument(QJsonArray{th}).toJson(QJsonDocument::Compact);
}

// The same for sl=auto: [["text","en"]].
inline QByteArray backupAutoReply(const QString& th, const QString& detected)
{
    return QJsonDocument(QJsonArray{QJsonArray{th, detected}}).toJson(QJsonDocument::Compact);
}

} // namespace Wire
