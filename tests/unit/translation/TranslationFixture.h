#pragma once

#include "CapturingLogSink.h"
#include "Clock.h"
#include "HttpTestServer.h"
#include "Settings.h"
#include "Translator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The two endpoints' replies as the real services send them.
namespace Wire {
// translate_a/single?client=gtx&dt=t: segments of [translated, source, null, null, n].
QByteArray mainReply(const QStringList& pieces);
// translate_a/t?client=dict-chrome-ex: ["text"] for a given source language.
QByteArray backupReply(const QString& th);
// The same for sl=auto: [["text","en"]].
QByteArray backupAutoReply(const QString& th, const QString& detected);
// Google's rate-limit page.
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
