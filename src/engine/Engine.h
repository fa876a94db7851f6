#pragma once

#include "Line.h"
#include "Log.h"
#include "TextMask.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Capturer;
class Clock;
class ComicOverlay;
class RegionBorder;
class RegionSelector;
class TextCard;
class Recognizer;
class ScreenSource;
class Speaker;
class SubtitleScreen;
class SubtitleWindow;
class TranslationService;
class WindowSystem;

// The mode controller: owns live subtitles, the region modes (one-shot, pin, comic) and
// the overlays they draw into. Lives on the main thread; every field is touched only there.
class Engine : public QObject {
    Q_OBJECT
public:
    // What the engine works with, all owned by whoever builds the engine.
    struct Services {
        TranslationService& translator;
        Capturer& capturer;
        Recognizer& recognizer;
        ScreenSource& screens;
        WindowSystem& windows;
        Clock& clock;
        Speaker* speaker = nullptr; // none: no speech
        SubtitleScreen* subScreen = nullptr; // none: no subtitle screen
    };
    explicit Engine(Services services, QObject* parent = nullptr);
    ~Engine() override;

    // Set by the toolbar: called after every mode start or stop and every setting action.
    std::function<void()> onStateChange;
    // Run by relaunch() just before the application quits (releases the bus name).
    std::function<void()> beforeRelaunch;

    SubtitleWindow& subtitle() { return *m_subtitle; }
    SubtitleScreen* subtitleScreen() const { return m_subScreen; }
    // Cuts the subtitle box out of the newest camera frame; none without a frame.
    std::function<std::optional<QImage>(QRectF box)> cameraSnapshot;
    // Starts the camera when it is not running yet (the camera source plugs in here).
    std::function<bool()> cameraRunning;
    std::function<QCoro::Task<>()> cameraStart;
    // Whether the screen can be read at all (the "screen-recording permission").
    std::function<bool()> captureAllowed;

    // Live mode.
    bool subtitleOn = false;
    void startSubtitle();
    void stopSubtitle();
    void toggleSubtitle();
    void resetReads();
    QCoro::Task<> subtitleTick();
    QCoro::Task<std::optional<QList<Line>>> read(QRectF rect);
    QRectF defaultBand() const;
    static bool endsSentence(const QString& text);

    // Requests and display order.
    void requestTranslation(const QString& text);
    QCoro::Task<> translateAndShow(QString text, int seq);

    // Region modes: each starts with a rectangle the user drags. A mode is on exactly
    // while its rectangle is set.
    std::optional<QRectF> pinRect;
    std::optional<QRectF> comicRect;
    void chooseBand();
    void translateOnce();
    QCoro::Task<> doOnce(QRectF rect);
    void togglePin();
    void startPin(QRectF rect);
    QCoro::Task<> pinTick();
    void stopPin();
    void toggleComic();
    void startComic(QRectF rect);
    QCoro::Task<> comicTick();
    void stopComic();

    RegionSelector& regionSelector() { return *m_selector; }
    TextCard& oneShotCard() { return *m_oneShotCard; }
    TextCard& pinCard() { return *m_pinCard; }
    RegionBorder& pinBorder() { return *m_pinBorder; }
    ComicOverlay& comic() { return *m_comic; }
    RegionBorder& comicBorder() { return *m_comicBorder; }
    // The outline that flashes around a newly chosen band.
    RegionBorder& bandBorder() { return *m_bandBorder; }
    const QString& pinLast() const { return m_pinLast; }
    const QString& comicLast() const { return m_comicLast; }
    bool pinBusy() const { return m_pinBusy; }
    bool comicBusy() const { return m_comicBusy; }

    // Setting actions.
    void toggleSpeak();
    void stepSize();
    void setLang(const QString& code);
    void setContent(const QString& code);
    void cycleLang();
    void relaunch();
    void permissionProblem();
    // The alert that explains how to let the program read the screen, shown whenever
    // asked (the settings menu asks although the start-up alert was already seen).
    void showPermissionAlert();
    // Title, three paragraphs and the two button titles of the permission alert.
    static QStringList permissionTexts();

    // The Thai line currently on screen (overlay or subtitle screen), quick preview
    // included; empty when none.
    QString currentText() const { return m_currentText; }

    // What keeps live lines from being translated, in Thai, from the failure until a line
    // is translated again: no network or endpoints refusing, the AI engine's own reason, or
    // the translator's status when its key is refused and the free engine stands in. Empty
    // when nothing is wrong. A change is announced like every other state change.
    QString failureText() const { return m_failure; }
    static const QString noTranslationText;

    // A failed line that stays on screen is asked again after firstRetry, then after twice
    // the previous wait, never longer than lastRetry.
    static constexpr std::chrono::milliseconds firstRetry{2000};
    static constexpr std::chrono::milliseconds lastRetry{30000};
    // The failed line waiting to be asked again, and when (ms since the epoch, by the clock).
    std::optional<QString> healingText() const { return m_heal ? std::optional<QString>(m_heal->text) : std::nullopt; }
    std::optional<qint64> nextRetryAt() const
    {
        return m_heal && m_heal->seq == 0 ? std::optional<qint64>(m_heal->dueMs) : std::nullopt;
    }
    // Where the line being translated stands on screen (global coordinates), as the live
    // loop read it last; none when it was not read off the screen.
    std::optional<QRectF> lineBox() const { return m_lineBox; }

    // Read-only views of the live state (for the toolbar and tests).
    const QString& lastRead() const { return m_lastRead; }
    const QString& lastShown() const { return m_lastShown; }
    int emptyReads() const { return m_emptyReads; }
    const std::optional<QString>& pendingText() const { return m_pendingText; }
    int inFlight() const { return m_inFlight; }
    int reqSeq() const { return m_reqSeq; }
    int shownSeq() const { return m_shownSeq; }
    bool warnedPermission() const { return m_warnedPermission; }
    // How many pictures the live loop has handed to the recognizer (reused readings
    // not counted).
    int recognitions() const { return m_recognitions; }
    static constexpr int maxInFlight = 2;

    // Time limits of the request race. Tests may shorten them.
    struct Timeouts {
        std::chrono::milliseconds headStart{450};
        std::chrono::milliseconds quickWait{1500};
        std::chrono::milliseconds aiWait{5000};
    } timeouts;

Q_SIGNALS:
    // A translation was put on screen (quick previews included).
    void shown(const QString& th, const QString& en);
    void currentTextChanged(const QString& th);
    void stateChanged();
    // The permission alert is about to be shown (tests and the session bus listen).
    void permissionAlert();

private:
    void notifyState();
    void display(const QString& th, const QString& en, bool replace);
    void hideSubtitle();
    void setCurrentText(const QString& th);
    void preview(const QString& text);
    void clearLastReads();
    void setFailure(const QString& text);
    void retryIfDue();
    std::optional<QRectF> screenBox(const QRectF& band, const QList<QList<Line>>& rows) const;

    TranslationService& m_translator;
    Capturer& m_capturer;
    Recognizer& m_recognizer;
    ScreenSource& m_screens;
    Speaker* m_speaker;
    Clock& m_clock;
    std::unique_ptr<SubtitleWindow> m_subtitle;
    SubtitleScreen* m_subScreen;
    // A capture that fails does so on every tick, a log that cannot be written on
    // every line.
    LogThrottle m_captureFailures;
    LogThrottle m_logFailures;

    QTimer m_subTimer;
    bool m_subBusy = false;
    QString m_lastRead;
    QString m_lastShown;
    int m_emptyReads = 0;
    std::optional<qint64> m_changeStart; // milliseconds since the epoch
    std::optional<QString> m_pendingText;
    int m_inFlight = 0;
    int m_reqSeq = 0;
    int m_shownSeq = 0;
    QString m_pinLast;
    QString m_comicLast;

    // Region modes.
    void initRegions(ScreenSource& screens, WindowSystem& windows);
    std::unique_ptr<RegionSelector> m_selector;
    std::unique_ptr<TextCard> m_oneShotCard;
    std::unique_ptr<TextCard> m_pinCard;
    std::unique_ptr<RegionBorder> m_pinBorder;
    std::unique_ptr<ComicOverlay> m_comic;
    std::unique_ptr<RegionBorder> m_comicBorder;
    std::unique_ptr<RegionBorder> m_bandBorder;
    QTimer m_bandFlash;
    QTimer m_pinTimer;
    QTimer m_comicTimer;
    bool m_pinBusy = false;
    bool m_comicBusy = false;
    // The newest one-shot owns the card: an older one still reading draws nothing.
    int m_onceSeq = 0;
    bool m_warnedPermission = false;
    QString m_currentText;
    QString m_failure;
    std::optional<QRectF> m_lineBox;
    // A line whose translation failed, asked again while it stays on screen.
    struct Heal {
        QString text;
        qint64 waitMs = 0; // the wait before the retry now due
        qint64 dueMs = 0; // when it is due, ms since the epoch
        int seq = 0; // the request of the retry under way, 0 while none runs
    };
    std::optional<Heal> m_heal;

    // A captured picture and what was read on it.
    struct Reading {
        QImage image;
        QList<Line> lines;
    };
    // byText: the live loop's reading, which is reused while only the scenery moves.
    QCoro::Task<std::optional<Reading>> readPicture(QRectF rect, bool byText);

    // The last recognition, reused while the captured pixels do not change (and with
    // byText, while their text layer does not).
    QCoro::Task<QList<Line>> recognizeCached(QString source, QImage image, bool byText);
    struct ReadCache {
        QString key;
        QImage image;
        TextMask mask;
        QList<Line> lines;
    } m_readCache;
    int m_recognitions = 0;
};
