#pragma once

#include <QString>

// What a user pastes as an API key: tidied up, judged, and matched to the provider whose
// key it looks like. Pure functions, callable from any thread.
class KeyText {
public:
    // The kind of text that remains after cleaning.
    struct Verdict {
        enum Kind {
            Empty, // nothing left
            Spaces, // white space or a line break inside
            NotAKey, // too short, or characters no key has
            Key, // looks like a key
        } kind
            = Empty;
        // User-perceived characters in the cleaned text (what the user counts).
        qsizetype characters = 0;
    };

    static constexpr qsizetype minLength = 20;

    // Removes white space and line breaks from both ends, then the quotes a chat, a note
    // or a web page may have put around the key (straight, curly and backticks).
    static QString clean(const QString& raw);
    // Judges a cleaned text: a key is at least minLength characters of A–Z, a–z, 0–9,
    // dot, underscore and hyphen.
    static Verdict judge(const QString& cleaned);
    // "openai" for text with OpenAI's secret-key prefix, "gemini" for Google's API-key
    // prefix, otherwise the provider of the engine the user has chosen ("openai" only for
    // "openai").
    static QString provider(const QString& key, const QString& engine);
    // User-perceived characters (grapheme clusters) of a text.
    static qsizetype characters(const QString& text);
};
