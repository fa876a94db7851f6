#pragma once

#include <QString>

#include <optional>

// One API key kept on disk between launches: a file of its own in the application's
// data folder, readable only by the user. Keys left by earlier versions in their folder
// move here the first time they are read. The translation test run hands the translator
// stores whose key it took from the environment instead (withGivenKey).
//
// Plain synchronous calls without shared state: usable from any thread.
class KeyStore {
public:
    KeyStore(QString service, QString file, QString testEnv);

    static const KeyStore& gemini();
    static const KeyStore& openai();

    // $XDG_DATA_HOME/sabrevane (default ~/.local/share/sabrevane) and the folder of
    // earlier versions beside it.
    static QString dir();
    static QString legacyDir();
    static QString account() { return QStringLiteral("api-key"); }

    QString service() const { return m_service; }
    QString file() const { return m_file; }
    // The environment variable the translation test run takes this key from.
    QString testEnv() const { return m_testEnv; }
    QString url() const;
    QString legacyURL() const;

    // The key from wherever it is found, trimmed; none when there is none.
    std::optional<QString> read() const;
    // Replaces the key file as a whole; true on success. Never leaves a half-written
    // or world-readable file behind, even when the process dies mid-way.
    bool save(const QString& key) const;
    // Whether a key is present anywhere, without reading it.
    bool exists() const;
    // Removes the key from every place; errors are ignored.
    void remove() const;

    // A copy whose key is given rather than kept on disk: read() gives it as it is (none
    // when none was given) and exists() tells whether one was given, an empty text
    // included. The files are never read; save() and remove() still act on them.
    KeyStore withGivenKey(std::optional<QString> key) const;

private:
    QString m_service;
    QString m_file;
    QString m_testEnv;
    bool m_keyGiven = false;
    std::optional<QString> m_givenKey;
};
