#pragma once

#include <QString>

// The outcome of one AI engine run: an accepted Thai line, a source that the model
// judged not to be a sentence (nothing may be shown), or "unavailable" (the caller
// falls back to the free engine).
struct GemResult {
    enum Kind { Ok, Garbage, Unavailable };

    Kind kind = Unavailable;
    QString text; // only for Ok

    static GemResult ok(QString th) { return {Ok, std::move(th)}; }
    static GemResult garbage() { return {Garbage, {}}; }
    static GemResult unavailable() { return {Unavailable, {}}; }

    bool operator==(const GemResult&) const = default;
};
