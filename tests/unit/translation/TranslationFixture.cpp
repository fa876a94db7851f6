#include "TranslationFixture.h"

#include "Settings.h"
#include "TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace Wire {

QByteArray mainReply(const QStringList& pieces)
{
    QJsonArray segments;
    for (const QString& p : pieces)
        segments.append(QJsonArray{p, QStringLiteral("source text"), QJsonValue(), QJsonValue(), 10});
    const QJsonArray top{segments, QJsonValue(), QStringLiteral("en"), QJsonValue(), QJsonValue(), QJsonValue(), 1,
        QJsonArray(), QJsonArray{QJsonArray{QStringLiteral("en")}, QJsonValue(), QJsonArray{1}}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

QByteArray backupReply(const QString& th) { return QJsonDocument(QJsonArray{th}).toJson(QJsonDocument::Compact); }

QByteArray backupAutoReply(const QString& th, const QString& detected)
{
    return QJsonDocument(QJsonArray{QJsonArray{th, detected}}).toJson(QJsonDocument::Compact);
}

HttpReply rateLimited()
{
    return HttpReply::text(429,
        "<html><head><title>Sorry...</title></head><body><div>We're sorry...</div><div>... but your computer or "
        "network may be sending automated queries.</div></body></html>");
}

} // namespace Wire

TranslationFixture::TranslationFixture(const QString& script, int timeoutMs, int scriptBoundMs)
{
    TestEnv::resetSettings();
    Settings::setHostMain(server.baseUrl());
    Settings::setHostBackup(server.baseUrl());

    server.route(QStringLiteral("/translate_a/single"), [](const HttpRequest& r) {
        return HttpReply::json(200, Wire::mainReply({echo(r.query.queryItemValue("q", QUrl::FullyDecoded))}));
    });
    server.route(QStringLiteral("/translate_a/t"), [](const HttpRequest& r) {
        return HttpReply::json(200, Wire::backupReply(echo(r.query.queryItemValue("q", QUrl::FullyDecoded))));
    });

    scriptPath = dir.filePath(QStringLiteral("translate-core.js"));
    if (!script.isEmpty()) {
        QFile f(scriptPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(script.toUtf8());
    }
    Translator::Options options;
    options.clock = &clock;
    options.scriptCandidates = {scriptPath};
    options.scriptBoundMs = scriptBoundMs;
    options.scriptLog = &log;
    options.timeoutMs = timeoutMs;
    translator = std::make_unique<Translator>(options);
}

TranslationFixture::~TranslationFixture() { translator.reset(); }

QList<HttpRequest> TranslationFixture::requestsTo(const QString& path) const
{
    QList<HttpRequest> out;
    for (const HttpRequest& r : server.requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}
