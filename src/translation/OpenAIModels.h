#pragma once

#include <QString>
#include <QStringList>

// A chat model id of the small kinds the OpenAI engine uses ("gpt-5.4-mini").
struct OAModel {
    QString id;
    int major = 0;
    int minor = 0;
    QString size; // "mini" or "nano"
};

namespace OpenAIModels {

// Used whenever the account's model list cannot be had.
QStringList fallback();

// The newest mini, the newest nano, then "gpt-4o-mini" when listed: dated snapshots and
// other families are left out.
QStringList rank(const QStringList& ids);

} // namespace OpenAIModels
