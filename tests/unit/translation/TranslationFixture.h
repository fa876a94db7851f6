#pragma once

#include "CapturingLogSink.h"
#include "Clock.h"
#include "HttpTestServer.h"
#include "Settings.h"
#include "Translator.h"
#include "WebWireBodies.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Google's rate-limit page (the endpoints' replies are in WebWireBodies.h).
namespace Wire {
HttpReply rateLimited();
} // namespace Wire

// A loopback "Google" whose endpoints both answer every q with "แปล(" + q + ")" unless
// the test enqueues other replies, and a translator pointed at it.
class TranslationFixture {
public:
    // script: JavaScript source written to a temporary translate-core.js; empty means
    // there is no script file at all.
    explicit TranslationFixture(const QString& script = QString(), int timeoutMs = 800, int scriptBoundMs = 300);
    ~TranslationFixture();

    static QString echo(const QString& q) { return QStringLiteral("แปล(") + q + QLatin1Char(')'); }

    // Points the Gemini and OpenAI hosts at this server too, with no key of either kind
    // stored.
    void serveAIToo();

    QList<HttpRequest> requestsTo(const QString& path) const;
    QList<HttpRequest> mainRequests() const { return requestsTo(QStringLiteral("/translate_a/single")); }
    QList<HttpRequest> backupRequests() const { return requestsTo(QStringLiteral("/translate_a/t")); }

    HttpTestServer server;
    ManualClock clock;
    CapturingLogSink log; // what the script host reported
    QTemporaryDir dir;
    QString scriptPath;
    std::unique_ptr<Translator> translator;
};
