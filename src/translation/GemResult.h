#pragma once

#include <QString>

// The outcome of one AI engine run.
struct GemResult {
    enum Kind {
        Ok, // an accepted Thai translation in text
        Garbage, // the source is not a sentence: show nothing at all
        Unavailable, // the engine cannot answer now; the free engine takes over
    };
    Kind kind = Unavailable;
    QString text;

    static GemResult ok(QString th) { return {Ok, std::move(th)}; }
    static GemResult garbage() { return {Garbage, {}}; }
    static GemResult unavailable() { return {Unavailable, {}}; }

    bool operator==(const GemResult&) const = default;
};
