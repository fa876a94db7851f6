/*
 * Answers each call at once with a fixed result, without awaiting anything or reading its
 * arguments.
 */
#include "AIEngines.h"

QCoro::Task<GemResult> AbsentGemini::gemini(QString /*line*/) { co_return GemResult::unavailable(); }

QCoro::Task<int> AbsentGemini::verifyKey() { co_return 0; }

// Filled by position: reordering Quota's int fields would silently shift these numbers.
GeminiEngine::Quota AbsentGemini::quota(const QDateTime& /*now*/) const { return {3, 3, 0, std::nullopt}; }

QCoro::Task<GemResult> AbsentOpenAI::openai(QString /*line*/) { co_return GemResult::unavailable(); }

QCoro::Task<QString> AbsentOpenAI::verifyOpenAIKey() { co_return QStringLiteral("offline"); }
