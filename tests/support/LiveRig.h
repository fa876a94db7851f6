#pragma once

// Everything a live-subtitle run on a private display needs, shared by the end-to-end
// test and the live benchmark: a loopback server answering like Google's free
// endpoints, the program started as a user starts it and driven over the session bus,
// and the stand-in game showing scripted subtitle frames.
#include "HttpTestServer.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// The Thai "translation" the server gives: every Latin letter becomes a Thai consonant,
// other characters stay, any other letter is dropped. Deterministic, so a test can tell
// which English line a Thai line belongs to, and pure Thai, so a reading of our own
// overlay could never pass for English.
QString thaiOf(const QString& english);
// The letters of a text, lower-cased: what survives OCR spacing and the program's
// punctuation tidying.
QString lettersOf(const QString& text);
// Whether a recognized line is the scripted one, allowing a slip of the recognizer.
bool sameLine(const QString& read, const QString& scripted);
bool hasThai(const QString& text);

class LiveRig : public QObject {
    Q_OBJECT
public:
    struct Shown {
        QString th;
        QString en;
        qint64 atMs; // epoch milliseconds when the signal arrived here
    };
    struct TextChange {
        QString text;
        qint64 atMs;
    };
    struct Frame {
        int index;
        qint64 atMs; // as the stand-in game printed it
    };
    struct Record {
        QString time, duration, status, engine, source, result, note;
    };

    explicit LiveRig(int replyDelayMs = 100, QObject* parent = nullptr);
    ~LiveRig() override;

    HttpTestServer& server() { return m_server; }
    // Answers a request with what `fault` gives, when it gives something (an outage, a
    // garbled reply), instead of the translation.
    void setFault(std::function<std::optional<HttpReply>(const HttpRequest&)> fault) { m_fault = std::move(fault); }

    // Points every service host at the loopback server (free engine, defaults otherwise)
    // and starts the program; waits until it owns its bus name.
    bool startProgram(QString* why);
    qint64 programPid() const;
    QString programOutput(); // what it wrote to stderr so far

    // A method of the program's bus interface, without arguments.
    bool call(const QString& method, QString* why = nullptr);
    std::optional<QVariant> property(const QString& name);

    // "<ms>|<text>" frames; "\n" inside a text breaks the line, empty text is a gap.
    bool startGame(const QStringList& script, const QStringList& flags, QString* why);

    // Spins the event loop (the server answers meanwhile) until pred holds.
    static bool waitUntil(const std::function<bool()>& pred, int timeoutMs);

    // Everything the bus and the game reported, in arrival order.
    const QList<Shown>& shown() const { return m_shown; }
    const QList<TextChange>& textChanges() const { return m_textChanges; }
    const QList<Frame>& frames() const { return m_frames; }
    std::optional<bool> subtitleOn() const { return m_subtitleOn; }

    // Scheduled CPU time of the program (all its threads) in clock ticks, from /proc.
    std::optional<qint64> programCpuTicks() const;

    QString logPath() const;
    // The subtitle log, one record per line; a line that is not a well-formed record
    // comes back with only `source` set to the whole line and `status` empty.
    QList<Record> logRecords() const;

    // "import -window root": the screen as the user sees it, compositor included.
    static bool screenshot(const QString& path);
    // Where a test keeps its screenshots ($SABREVANE_SHOTS_DIR, else under the test root).
    static QString shotsDir();
    // Index of the first shown translation of `line`, or -1.
    static qsizetype shownIndex(const QList<Shown>& shown, const QString& line);
    // The screen once it has stopped changing (saved to path); a null image when it never
    // settles.
    static QImage settledScreenshot(const QString& path);

    // The pixels of the lower half of two screenshots that differ, and where.
    struct Difference {
        int pixels = 0;
        QRect bounds;
    };
    static Difference difference(const QImage& a, const QImage& b);

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void onShown(const QString& th, const QString& en);

private:
    void readGame();

    HttpTestServer m_server;
    QProcess m_program;
    QProcess m_game;
    QTemporaryDir m_dir;
    QByteArray m_gameOut;
    QByteArray m_programErr;
    QList<Shown> m_shown;
    QList<TextChange> m_textChanges;
    QList<Frame> m_frames;
    std::optional<bool> m_subtitleOn;
    std::function<std::optional<HttpReply>(const HttpRequest&)> m_fault;
};
