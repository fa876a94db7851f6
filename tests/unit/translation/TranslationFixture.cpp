/*
 * Builds a translator whose web hosts, clock and script log all belong to the test. The
 * constructor sets up the hosts, routes and script file before it creates the translator, which
 * gets pointers to the fixture's clock and log. A translation then goes to the loopback server,
 * which answers with the echo of q, and requestsTo filters the server's record by path so that a
 * test can check what was asked.
 */
#include "TranslationFixture.h"

#include "KeyStore.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QFile>

namespace Wire {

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
    // With an empty script the path is still passed as a candidate, but no file is written there.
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

// The translator goes first, while the clock and log it points to are still alive.
TranslationFixture::~TranslationFixture() { translator.reset(); }

void TranslationFixture::serveAIToo()
{
    KeyStore::gemini().remove();
    KeyStore::openai().remove();
    Settings::setHostGemini(server.baseUrl());
    Settings::setBaseOpenAI(server.baseUrl() + QStringLiteral("/v1"));
}

QList<HttpRequest> TranslationFixture::requestsTo(const QString& path) const
{
    QList<HttpRequest> out;
    for (const HttpRequest& r : server.requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}
