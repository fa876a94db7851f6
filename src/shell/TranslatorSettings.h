#pragma once

#include <QCoro/QCoroTask>

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class CheckBox;
class EscPanel;
class KeyStore;
class PillButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class SegmentedControl;
class Translator;
class WindowSystem;

// The floating glass panel where the user picks the translation engine, turns the quick
// preview on or off, saves, pastes, checks or deletes the key of the chosen AI provider,
// follows the steps for getting a key, tries a sample translation and reads the
// translator's status line, refreshed every second while the panel is shown. It talks to
// the translator and the key stores directly; the panel grows and shrinks downward from
// a fixed top edge as its texts change. Escape hides it.
//
// The key is never shown: the field is masked, emptied as soon as its text is taken, and
// only the last four characters appear in messages.
class TranslatorSettings : public QObject {
    Q_OBJECT
public:
    TranslatorSettings(Translator& translator, const KeyStore& geminiKeys, const KeyStore& openaiKeys,
        WindowSystem& windows, QObject* parent = nullptr);
    ~TranslatorSettings() override;

    // Called after the panel changed a setting (the engine, the quick preview), so what
    // shows it elsewhere follows at once.
    std::function<void()> onChange;
    // Opens a web page; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openUrl;

    // Refreshes, fits and shows the panel (centred when it was hidden), gives the key
    // field the focus and starts the status refresh.
    void show();
    // Stops the status refresh and hides the panel.
    void close();
    // Brings every engine-dependent control up to date with the settings.
    void refresh();
    void refreshStatus();

    // Control actions.
    void engineChanged();
    void quickChanged();
    void openStudio();
    void openOpenAI();
    void runTest();
    void saveKey();
    void pasteKey();
    void deleteKey();
    void verifyKey();

    // The AI provider the key area is about ("openai" or "gemini"; the free engine shows
    // Gemini's), its display name and its key store.
    QString prov() const;
    QString provName() const;
    const KeyStore& keyStore() const;

    // Texts and addresses.
    static QString sample() { return QStringLiteral("Yo! Crackheads! Get outta my way!"); }
    static QString engineNote(const QString& engine);
    static QUrl studioUrl() { return QUrl(QStringLiteral("https://aistudio.google.com/apikey")); }
    static QUrl openaiKeysUrl() { return QUrl(QStringLiteral("https://platform.openai.com/api-keys")); }
    static QUrl openaiPlatformUrl() { return QUrl(QStringLiteral("https://platform.openai.com")); }

    // Parts, for tests.
    EscPanel* panel() const { return m_panel.get(); }
    SegmentedControl* seg() const { return m_seg; }
    QLabel* keyCaps() const { return m_keyCaps; }
    CheckBox* quickBox() const { return m_quickBox; }
    QWidget* geminiSteps() const { return m_geminiSteps; }
    QWidget* openaiSteps() const { return m_openaiSteps; }
    QLabel* engineNoteLabel() const { return m_engineNote; }
    QLineEdit* keyField() const { return m_keyField; }
    QLabel* keyState() const { return m_keyState; }
    QLabel* status() const { return m_status; }
    QLabel* testOut() const { return m_testOut; }
    QLabel* testMeta() const { return m_testMeta; }
    PillButton* saveButton() const { return m_saveBtn; }
    const QTimer& timer() const { return m_timer; }
    QColor keyStateColor() const;

private:
    void build();
    QWidget* stepsBox(const QString& title, const QStringList& steps, const QString& button, const QString& note,
        void (TranslatorSettings::*action)());
    void showKeyMenu(const QPoint& at);
    void tick();
    void store(const QString& raw, const QString& source);
    QCoro::Task<> check();
    QCoro::Task<> test();
    void showKeyPresence();
    void setKeyState(const QString& text, const QColor& color);
    void setStatus(const QString& text);
    void changed();
    void boxFit();

    Translator& m_translator;
    const KeyStore& m_geminiKeys;
    const KeyStore& m_openaiKeys;
    std::unique_ptr<EscPanel> m_panel;
    QVBoxLayout* m_stack = nullptr;
    SegmentedControl* m_seg = nullptr;
    QLabel* m_engineNote = nullptr;
    CheckBox* m_quickBox = nullptr;
    QLabel* m_keyCaps = nullptr;
    QLineEdit* m_keyField = nullptr;
    PillButton* m_saveBtn = nullptr;
    QLabel* m_keyState = nullptr;
    QWidget* m_geminiSteps = nullptr;
    QWidget* m_openaiSteps = nullptr;
    QLabel* m_testOut = nullptr;
    QLabel* m_testMeta = nullptr;
    QWidget* m_testMetaRow = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_timer;
    // The engine and quick-preview choice the controls show, so a change made elsewhere
    // (by hand in the settings file) is followed while the panel is open.
    QString m_shownEngine;
    bool m_shownQuick = true;
};
