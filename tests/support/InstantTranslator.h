#pragma once

// A translator that answers at once with a Thai stand-in of the text (pure Thai: a reading
// of our own windows could never pass for the English), with the answer a test fixed, or
// with nothing while failing.
#include "LiveRig.h"
#include "TranslationService.h"

#include <QStringList>

#include <optional>

class InstantTranslator : public TranslationService {
public:
    QStringList calls;
    bool failing = false;
    std::optional<QString> answer;

    QCoro::Task<std::optional<QString>> translate(QString text, QString, bool) override
    {
        calls.append(text);
        if (failing)
            co_return std::nullopt;
        co_return answer ? *answer : thaiOf(text);
    }
    QString lastEngine() const override { return QStringLiteral("Google"); }
    QString lastAIError() const override { return {}; }
    Outcome lastOutcome() const override { return failing ? Outcome::Failed : Outcome::Translated; }
    QString status() override { return {}; }
};
