// The free engine's two web-reply parsers, the text encoder of its queries, and one web
// translation through a network that answers with the input.
#include "Clock.h"
#include "FreeEngine.h"
#include "FuzzSupport.h"
#include "ScriptHost.h"
#include "Settings.h"

#include <QJsonDocument>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Settings::setHostMain(QStringLiteral("http://main.invalid"));
    Settings::setHostBackup(QStringLiteral("http://backup.invalid"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const fuzz::Canned canned = fuzz::Canned::from(in);

    const QJsonDocument json = QJsonDocument::fromJson(canned.body);
    const std::optional<QString> main = FreeEngine::parseMain(json);
    if (main && main->isEmpty())
        fuzz::fail("the main parser gave an empty translation");
    FreeEngine::parseBackup(json);

    const QString text = QString::fromUtf8(canned.body);
    if (const std::optional<QByteArray> q = FreeEngine::percentEncode(text)) {
        for (const char c : *q) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '%')
                fuzz::fail("a query carries a character that is not escaped");
        }
    }

    // The whole path of one web translation, main endpoint and backup alike.
    fuzz::CannedNetwork network(canned);
    ManualClock clock;
    fuzz::DiscardSink log;
    ScriptHost noScript(QStringList(), ScriptHost::defaultBoundMs, log);
    FreeEngine engine(network, clock, noScript, 1000);
    fuzz::run(engine.google(QStringLiteral("Get outta my way!"), QStringLiteral("en")));
    return 0;
}
