#pragma once

#include "HotKeyService.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Engine;

// One system-wide key of the program: the settings key that holds its binding (under the
// group "hotKeys"), the binding used when nothing is stored, and what it does. Entries
// that share an `action` name do the same thing (F1 and Ctrl+Alt+1).
struct HotKeyEntry {
    QString name;
    QString defaultKey;
    QString action;
    std::function<void()> run;
};

// The program's global keys: registers the entries in order (id = position + 1) with
// the binding each has in the settings, runs the entry's action when its key is pressed,
// and tells the toolbar and the tray which key each label names and which bindings do
// not work.
//
// A stored binding is one key combination in Qt's portable text ("F9", "Ctrl+Shift+S");
// an empty text means no key. A text that is not one combination, or that repeats the
// binding of an entry with another action, binds nothing and is reported. Bindings are
// read once, so a change in the settings file takes effect at the next start.
class HotKeys : public QObject {
    Q_OBJECT
public:
    // Reads the bindings of `entries` (see setEntries).
    explicit HotKeys(HotKeyService& service, QList<HotKeyEntry> entries = {}, QObject* parent = nullptr);

    // The fourteen keys on the engine: F1–F7 and Ctrl+Alt+1–7 for live subtitles,
    // one-shot, speech, size, pin, comic and language, in that order.
    static QList<HotKeyEntry> defaultEntries(Engine& engine);

    // Reads the bindings of `entries` from the settings. Nothing is registered yet.
    void setEntries(QList<HotKeyEntry> entries);
    // Registers every binding that is in force with the window system (once, at launch).
    void registerAll();

    // The key a label names for entry `id` ("F1", "Ctrl+Alt+1"); empty when the entry
    // has no binding in force.
    QString keyLabel(quint32 id) const;
    // The information line of the settings menu.
    QString shortcutLine() const;
    // One Thai line per binding that does not work, in entry order.
    QStringList problems() const;

    int count() const { return static_cast<int>(m_entries.size()); }

    // The combination a stored text stands for; none when it is not exactly one key
    // combination this program can bind.
    static std::optional<QKeyCombination> parse(const QString& text);

Q_SIGNALS:
    // problems() changed (after registration or a keyboard map change).
    void problemsChanged();

private:
    struct Bound {
        HotKeyEntry entry;
        QString text; // as stored (or the default), trimmed
        std::optional<QKeyCombination> key; // in force
        bool invalid = false;
        bool duplicate = false; // the same key as an earlier entry with the same action
    };

    void onPressed(quint32 id);
    void logProblems();

    HotKeyService& m_service;
    QList<Bound> m_entries;
    QStringList m_logged;
};
