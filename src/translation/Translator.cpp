/*
 * Routes each line to Gemini, OpenAI or the free engine and turns the engine's answer into a
 * result, a cache entry and state for the status line. A call to translate cuts the text, settles
 * which engine is usable, looks in the cache, and only then awaits an engine. English results end
 * in record, which updates the context, outcome and cache together. Keys are read lazily from
 * their stores and kept until a reload. The AI engines reach back into this object through
 * callbacks, so it has to outlive them.
 */
#include "Translator.h"

#include "Cjk.h"

#include "Clock.h"
#include "GeminiApiEngine.h"
#include "KeyStore.h"
#include "OpenAIApiEngine.h"
#include "OpenAIModels.h"
#include "Settings.h"
#include "TranslationText.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace {

const QString kFreeName = QStringLiteral("ฟรี · Google + คลังสแลง");

// Cookies live only as long as one reply: nothing is remembered between requests.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& /*cookies*/, const QUrl& /*url*/) override { return false; }
};

// Reads the store once, then keeps what it gave until the matching reload.
std::optional<QString> loadedKey(const KeyStore& store, bool& loaded, std::optional<QString>& value)
{
    if (!loaded) {
        const std::optional<QString> read = store.read();
        value = read ? std::optional<QString>(read->trimmed()) : std::nullopt;
        // Set even when the read failed, so an unreadable store is not tried again on each call;
        // only a reload clears the flag.
        loaded = true;
    }
    // A key that is blank after trimming counts as no key.
    if (value && !value->isEmpty())
        return value;
    return std::nullopt;
}

std::unique_ptr<QNetworkAccessManager> makeNetwork()
{
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setCookieJar(new NoCookies(network.get()));
    return network;
}

} // namespace

Translator::Translator()
    : Translator(Options{})
{
}

// Members are built in the order the header declares them: m_free takes the network, clock and
// script, so those three must stay declared before it. The clock, key stores and log given in
// options are held by reference or pointer, not owned, and must outlive the translator.
Translator::Translator(Options options)
    : m_clock(options.clock ? *options.clock : Clock::system())
    , m_geminiKeys(options.geminiKeys ? *options.geminiKeys : KeyStore::gemini())
    , m_openaiKeys(options.openaiKeys ? *options.openaiKeys : KeyStore::openai())
    , m_engine(std::move(options.engine))
    , m_content(std::move(options.content))
    , m_network(makeNetwork())
    , m_script(std::move(options.scriptCandidates), options.scriptBoundMs,
          options.scriptLog ? *options.scriptLog : LogSink::system())
    , m_free(*m_network, m_clock, m_script, options.timeoutMs)
{
    // The AI engines reach the keys, the recent lines, the content type, the script and
    // the session through this translator, and report their reasons in its lastAIError.
    const auto deps = [this](std::function<std::optional<QString>()> key, std::function<void()> reload) {
        AIEngineDeps d;
        d.nam = m_network.get();
        d.clock = &m_clock;
        d.key = std::move(key);
        d.reloadKey = std::move(reload);
        // Read when the engine asks, not now. A line is recorded only after its engine has
        // answered, so the prompt for a line sees the lines before it and not the line itself.
        d.context = [this] { return m_context; };
        d.content = [this] { return content(); };
        d.call = [this](const QString& name, const QStringList& args) { return m_script.call(name, args); };
        d.lastAIError = &m_lastAIError;
        return d;
    };
    m_gemini = std::make_unique<GeminiApiEngine>(deps([this] { return apiKey(); }, [this] { reloadKey(); }));
    AIEngineDeps openaiDeps = deps([this] { return oaKey(); }, [this] { reloadOpenAIKey(); });
    // The base is copied into the callback because options ends with this constructor.
    if (options.openaiBase)
        openaiDeps.host = [base = *options.openaiBase] { return base; };
    m_openai = std::make_unique<OpenAIApiEngine>(std::move(openaiDeps));
}

Translator::~Translator() = default;

QString Translator::engine() const { return m_engine ? *m_engine : Settings::engine(); }

QString Translator::content() const { return m_content ? *m_content : Settings::content(); }

void Translator::setGemini(std::unique_ptr<GeminiEngine> engine)
{
    // The pointer is never left null, since translate, status and the reload methods use it
    // without a check.
    m_gemini = engine ? std::move(engine) : std::make_unique<AbsentGemini>();
}

void Translator::setOpenAI(std::unique_ptr<OpenAIEngine> engine)
{
    m_openai = engine ? std::move(engine) : std::make_unique<AbsentOpenAI>();
}

QString Translator::cacheKey(const QString& content, const QString& tag, const QString& line)
{
    // The tag brings its own trailing bar: content "c", tag "f|" and line "Hi" give "c|f|Hi".
    return content + QLatin1Char('|') + tag + line;
}

QCoro::Task<std::optional<QString>> Translator::translate(QString text, QString lang, bool ai)
{
    // From here on only the cut text is used: it is what gets translated, cached and kept as
    // context.
    const QString t = TranslationText::firstCharacters(text, maxChars);
    // With "auto", a line containing CJK takes the non-English path, and "auto" itself is passed
    // on as the source language.
    const bool english = lang == QLatin1String("en") || (lang == QLatin1String("auto") && !containsCJK(t));
    const QString engine = this->engine();
    const QString content = this->content();

    // Usability is decided once, from the state at the start of the call.
    bool geminiUsable = false;
    bool openaiUsable = false;
    if (english && ai) {
        // The key test comes after the engine test, so the store of an engine that is not chosen
        // is not read here.
        geminiUsable = engine == QLatin1String("gemini") && apiKey() && !m_gemini->keyRejected();
        openaiUsable = engine == QLatin1String("openai") && oaKey() && !m_openai->rejected()
            && m_clock.now() >= m_openai->noCreditUntil();
    }
    // The tag keeps results of different engines apart: a line cached under "f|" while Gemini was
    // unusable is looked up under "g|" once it is usable, misses, and goes to Gemini.
    QString tag;
    if (!english)
        tag = lang + QLatin1Char('|');
    else
        tag = geminiUsable ? QStringLiteral("g|") : openaiUsable ? QStringLiteral("o|") : QStringLiteral("f|");
    const QString key = cacheKey(content, tag, t);
    // A hit returns before any wait and leaves the context and the last engine as they were.
    if (const auto hit = m_cache.constFind(key); hit != m_cache.cend()) {
        m_lastOutcome = Outcome::Translated;
        co_return *hit;
    }

    if (!english) {
        const QString sl = lang == QLatin1String("zh") ? QStringLiteral("zh-CN") : lang;
        // Other translations may run during this wait. The key and the cut text are locals of this
        // call and stay valid, while the last engine and outcome describe whichever call finished
        // latest.
        const std::optional<QString> th = co_await m_free.google(t, sl);
        m_lastEngine = QStringLiteral("Google");
        if (!th || th->isEmpty()) {
            m_lastOutcome = Outcome::Failed;
            co_return std::nullopt;
        }
        // This path does not go through record, so non-English lines never enter the context for
        // the AI prompts.
        m_lastOutcome = Outcome::Translated;
        m_cache.insert(key, *th);
        co_return th;
    }

    if (ai && engine == QLatin1String("gemini") && !geminiUsable)
        m_lastAIError = apiKey() ? QStringLiteral("Google ปฏิเสธ key นี้")
                                 : QStringLiteral("อ่าน Gemini key ไม่ได้ (บันทึก key ใหม่ในหน้าตั้งค่าการแปล)");
    if (ai && engine == QLatin1String("openai") && !openaiUsable)
        m_lastAIError = oaKey() ? QStringLiteral("OpenAI ใช้ไม่ได้ (key ถูกปฏิเสธ หรือเครดิตหมด)")
                                : QStringLiteral("อ่าน OpenAI key ไม่ได้");

    // A free translation standing in for an AI engine that could not answer is not
    // cached, so the line goes to the AI engine again next time.
    bool mayCache = true;
    // A line of one word skips the AI engine and goes to the free one. mayCache stays true then,
    // so that free result is stored under the AI tag. A result that is neither Ok nor Garbage
    // falls through to the free engine with caching off.
    if (geminiUsable && wordCount(t) > 1) {
        const GemResult r = co_await m_gemini->gemini(t);
        if (r.kind == GemResult::Ok) {
            m_lastEngine = QStringLiteral("Gemini");
            co_return record(t, r.text, true, key);
        }
        // The free engine is not tried for such a line, and nothing is added to the context or the
        // cache.
        if (r.kind == GemResult::Garbage) {
            m_lastOutcome = Outcome::NotASentence;
            co_return std::nullopt;
        }
        mayCache = false;
    } else if (openaiUsable && wordCount(t) >= 2) {
        const GemResult r = co_await m_openai->openai(t);
        if (r.kind == GemResult::Ok) {
            m_lastEngine = QStringLiteral("OpenAI · ") + m_openai->lastModel();
            co_return record(t, r.text, true, key);
        }
        if (r.kind == GemResult::Garbage) {
            m_lastOutcome = Outcome::NotASentence;
            co_return std::nullopt;
        }
        mayCache = false;
    }

    const std::optional<QString> th = co_await m_free.machine(t, content);
    m_lastEngine = kFreeName;
    // No answer becomes an empty string, which record treats as a failure.
    co_return record(t, th.value_or(QString()), mayCache, key);
}

std::optional<QString> Translator::record(const QString& line, const QString& result, bool cache, const QString& key)
{
    // With a context size of 3, a fourth line pushes out the first. The line is added before the
    // result is checked, so failed lines count as context too.
    if (m_context.size() >= contextSize)
        m_context.removeFirst();
    m_context.append(line);
    m_lastOutcome = result.isEmpty() ? Outcome::Failed : Outcome::Translated;
    if (result.isEmpty())
        return std::nullopt;
    if (cache)
        m_cache.insert(key, result);
    return result;
}

std::optional<QString> Translator::apiKey() { return loadedKey(m_geminiKeys, m_keyLoaded, m_key); }

std::optional<QString> Translator::oaKey() { return loadedKey(m_openaiKeys, m_oaKeyLoaded, m_oaKeyValue); }

QString Translator::keyTail()
{
    const std::optional<QString> k = apiKey();
    return k ? QStringLiteral("…") + k->right(4) : QString();
}

QString Translator::oaKeyTail()
{
    const std::optional<QString> k = oaKey();
    return k ? QStringLiteral("…") + k->right(4) : QString();
}

void Translator::reloadKey()
{
    // Clearing the flag makes the next apiKey call read the store again. Cached translations are
    // kept.
    m_keyLoaded = false;
    m_key.reset();
    m_gemini->reset();
}

void Translator::reloadOpenAIKey()
{
    m_oaKeyLoaded = false;
    m_oaKeyValue.reset();
    m_openai->reset();
}

QCoro::Task<int> Translator::verifyKey() { co_return co_await m_gemini->verifyKey(); }

QCoro::Task<QString> Translator::verifyOpenAIKey() { co_return co_await m_openai->verifyOpenAIKey(); }

QStringList Translator::rankOpenAIModels(const QStringList& ids) { return OpenAIModels::rank(ids); }

QString Translator::status()
{
    const QString engine = this->engine();
    if (engine == QLatin1String("openai"))
        return oaStatus();
    if (engine != QLatin1String("gemini"))
        return QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)");
    // Asked before apiKey, so that a key never saved shows as "○" and not as the "✕" of an
    // unreadable one.
    if (!m_geminiKeys.exists())
        return QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน");
    if (!apiKey())
        return QStringLiteral("✕ อ่าน key ไม่ได้ วาง key แล้วกดบันทึกใหม่อีกครั้ง");
    if (m_gemini->keyRejected())
        return QStringLiteral("✕ key นี้ใช้ไม่ได้ (Google ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี");

    const GeminiEngine::Quota quota = m_gemini->quota(m_clock.now());
    if (quota.freeModels <= 0) {
        // The daily message needs every model of the pool to be out for the day and a known return
        // time. With a pool of 4, none free and 3 out for the day, the per-minute message is shown
        // instead.
        if (quota.dailyOut == quota.poolSize && quota.earliestBusyUntil)
            return QStringLiteral("● โควตาวันนี้หมด กลับมา ")
                + quota.earliestBusyUntil->toLocalTime().toString(QStringLiteral("HH:mm"))
                + QStringLiteral(" น. ระหว่างนี้ใช้ตัวแปลฟรี");
        return QStringLiteral("● โควตาต่อนาทีเต็ม ใช้ตัวแปลฟรีชั่วคราว");
    }
    QString line = QStringLiteral("● Gemini พร้อม (%1/%2 รุ่นว่าง)").arg(quota.freeModels).arg(quota.poolSize);
    if (!m_lastEngine.isEmpty())
        line += QStringLiteral(" · แปลล่าสุดด้วย ") + m_lastEngine;
    return line;
}

QString Translator::oaStatus()
{
    if (!m_openaiKeys.exists())
        return QStringLiteral("○ ยังไม่มี key OpenAI จะใช้ตัวแปลฟรีไปก่อน");
    if (!oaKey())
        return QStringLiteral("✕ อ่าน key ไม่ได้ วาง key แล้วกดบันทึกใหม่อีกครั้ง");
    if (m_openai->rejected())
        return QStringLiteral("✕ key นี้ใช้ไม่ได้ (OpenAI ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี");
    // The same limit as in translate: at exactly noCreditUntil the engine counts as usable again.
    if (m_clock.now() < m_openai->noCreditUntil())
        return QStringLiteral("● บัญชี OpenAI ไม่มีเครดิต (ต้องเติมเงิน API) ระหว่างนี้ใช้ตัวแปลฟรี");
    QString line = QStringLiteral("● OpenAI พร้อม");
    QString model = m_openai->lastModel();
    // Before a model has been used, the first listed one is shown; with no list either, the model
    // part is left out.
    if (model.isEmpty() && !m_openai->models().isEmpty())
        model = m_openai->models().first();
    if (!model.isEmpty())
        line += QStringLiteral(" · รุ่น ") + model;
    if (!m_lastEngine.isEmpty())
        line += QStringLiteral(" · แปลล่าสุดด้วย ") + m_lastEngine;
    return line;
}
