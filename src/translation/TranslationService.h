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
};
