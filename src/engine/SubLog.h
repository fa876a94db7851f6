#pragma once

#include <QString>

#include <optional>

// Plain-text record of every live translation: time, duration, outcome, engine, source
// line, Thai result and, when the AI engine was chosen but did not answer, why.
// One record per line, fields separated by TAB. The file simply starts again once it
// grows past 300000 bytes.
class SubLog {
public:
    // $XDG_STATE_HOME/sabrevane/subtitle.log, computed once.
    static QString path();

    // Never fails towards the caller: a file-system failure loses this record only, and
    // the result says whether it was written.
    static bool write(
        const QString& en, const std::optional<QString>& th, const QString& engine, double ms, const QString& note);

    // The record as written, without the final line feed (exposed for tests).
    static QString record(const QString& time, const QString& en, const std::optional<QString>& th,
        const QString& engine, double ms, const QString& note);
};
