#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

// What the rest of the program asks of the translator. The one production
// implementation is Translator; tests of request ordering use their own with delays
// they control. Every call is made on the thread the service lives on.
class TranslationService {
public:
    virtual ~TranslationService() = default;

    // The Thai translation of text, or none. lang is a code of the languages table
    // ("auto", "en", "ja", "zh", "ko"); ai false asks for the free engine only.
    virtual QCoro::Task<std::optional<QString>> translate(QString text, QString lang, bool ai) = 0;

    // Display name of the engine of the last translation that ran (a cache hit leaves it).
    virtual QString lastEngine() const = 0;
    // Why the chosen AI engine did not translate, last known.
    virtual QString lastAIError() const = 0;

    // How the last translation that ran ended: a line the AI engine judged not to be a
    // sentence is no failure (nothing is wrong, and asking again gives the same answer).
    enum class Outcome { Translated, NotASentence, Failed };
    virtual Outcome lastOutcome() const = 0;
    // The one-line status of the translator, as the settings panel shows it; a line that
    // begins with "✕" says something is wrong (a key refused or unreadable).
    virtual QString status() = 0;
};
