/*
 * Supplies canned JSON bodies that a test hands to the loopback server as replies. Constants serve
 * where the content is fixed, and small functions where a test picks the text, model or quota. A
 * body holds no HTTP status line, so the test has to choose the status itself. The Gemini errors
 * repeat theirs as a number in "code", while the OpenAI errors carry only a word or null there.
 * The texts are raw string literals, so a \n inside one stays a JSON escape and becomes a line
 * break only when the body is parsed.
 */
#pragma once

// Replies of the Gemini and OpenAI APIs as those services send them, trimmed of
// nothing but long URLs: the engines must read exactly these shapes.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wire {

// The text is pasted between the JSON quotes without escaping. A caller who wants a quote,
// backslash or line break in it must pass the escaped form, such as \" or \n as two characters, or
// the body stops being valid JSON.
inline QByteArray geminiText(const QString& text)
{
    return QStringLiteral(R"({
  "candidates": [
    {
      "content": {
        "parts": [ { "text": "%1" } ],
        "role": "model"
      },
      "finishReason": "STOP",
      "index": 0
    }
  ],
  "usageMetadata": { "promptTokenCount": 41, "candidatesTokenCount": 12, "totalTokenCount": 53 },
  "modelVersion": "gemini-3.5-flash-lite",
  "responseId": "mH1kaP2lB9uqz7IPyuTDkQo"
})")
        .arg(text)
        .toUtf8();
}

// Two parts in one candidate: the first is flagged "thought" and is not the answer, the second is.
// A reader that takes the first part or joins both shows the reasoning as a translation. The
// answer also has two leading spaces and a trailing line break, so trimming gets exercised too.
inline const QByteArray geminiThoughtAndText = R"({
  "candidates": [
    {
      "content": {
        "parts": [
          { "text": "**Translating the line**\nThe speaker is rude, keep it short.", "thought": true },
          { "text": "  หลบไป ไอ้พวกติดยา!\n" }
        ],
        "role": "model"
      },
      "finishReason": "STOP",
      "index": 0
    }
  ],
  "usageMetadata": { "promptTokenCount": 40, "candidatesTokenCount": 9, "thoughtsTokenCount": 31, "totalTokenCount": 80 },
  "modelVersion": "gemini-3.5-flash-lite",
  "responseId": "kX1kaMm9LeWqz7IP3sKZ4Ac"
})";

// A refused prompt has no "candidates" array at all, only the block reason, so code that goes
// straight to the first candidate finds nothing here.
inline const QByteArray geminiBlocked = R"({
  "promptFeedback": {
    "blockReason": "PROHIBITED_CONTENT"
  },
  "usageMetadata": { "promptTokenCount": 38, "totalTokenCount": 38 },
  "modelVersion": "gemini-3.5-flash-lite",
  "responseId": "qH1kaOjfFI2qz7IPqMOR8Qk"
})";

// A bad key arrives with the same code 400 and INVALID_ARGUMENT status as geminiBadRequest. Among
// the structured fields, only the reason API_KEY_INVALID inside "details" tells the two apart.
inline const QByteArray geminiKeyInvalid = R"({
  "error": {
    "code": 400,
    "message": "API key not valid. Please pass a valid API key.",
    "status": "INVALID_ARGUMENT",
    "details": [
      {
        "@type": "type.googleapis.com/google.rpc.ErrorInfo",
        "reason": "API_KEY_INVALID",
        "domain": "googleapis.com",
        "metadata": { "service": "generativelanguage.googleapis.com" }
      },
      {
        "@type": "type.googleapis.com/google.rpc.LocalizedMessage",
        "locale": "en-US",
        "message": "API key not valid. Please pass a valid API key."
      }
    ]
  }
})";

// The counterpart of geminiKeyInvalid: same code and status but no "details", so it must not be
// taken for a key problem.
inline const QByteArray geminiBadRequest = R"({
  "error": {
    "code": 400,
    "message": "* GenerateContentRequest.contents[0].parts: contents.parts must not be empty.\n",
    "status": "INVALID_ARGUMENT"
  }
})";

// Code 403 with the reason SERVICE_DISABLED: the project lacks the API, and the key itself is not
// called invalid.
inline const QByteArray geminiPermissionDenied = R"({
  "error": {
    "code": 403,
    "message": "Generative Language API has not been used in project 480173262046 before or it is disabled. Enable it by visiting the console then retry.",
    "status": "PERMISSION_DENIED",
    "details": [
      {
        "@type": "type.googleapis.com/google.rpc.ErrorInfo",
        "reason": "SERVICE_DISABLED",
        "domain": "googleapis.com",
        "metadata": { "service": "generativelanguage.googleapis.com", "consumer": "projects/480173262046" }
      }
    ]
  }
})";

// The message names the model, and the status word separates this from the other refusals.
inline const QByteArray geminiNotFound = R"({
  "error": {
    "code": 404,
    "message": "models/gemini-3.5-flash-lite is not found for API version v1beta, or is not supported for generateContent. Call ListModels to see the list of available models and their supported methods.",
    "status": "NOT_FOUND"
  }
})";

// A failure on the service's side; unlike the quota reply it gives no delay to wait before a
// retry.
inline const QByteArray geminiInternal = R"({
  "error": {
    "code": 500,
    "message": "An internal error has occurred. Please retry or report in https://developers.generativeai.google/guide/troubleshooting",
    "status": "INTERNAL"
  }
})";

// A quota refusal; quotaId names the exhausted quota and retryDelay the server's wait.
inline QByteArray geminiQuota(const QString& quotaId, const QString& retryDelay)
{
    // The delay goes in twice, in the prose message and in RetryInfo, so both agree. With
    // perMinute and "20s" the message ends in "Please retry in 20s." and retryDelay is "20s". Both
    // values go through one arg call, which fills the places together, so a percent sign followed
    // by a digit in the first value is not replaced by the second.
    return QStringLiteral(R"({
  "error": {
    "code": 429,
    "message": "You exceeded your current quota, please check your plan and billing details.\n* Quota exceeded for metric: generativelanguage.googleapis.com/generate_content_free_tier_requests, limit: 15\nPlease retry in %2.",
    "status": "RESOURCE_EXHAUSTED",
    "details": [
      {
        "@type": "type.googleapis.com/google.rpc.Help",
        "links": [ { "description": "Learn more about Gemini API quotas", "url": "https://ai.google.dev/gemini-api/docs/rate-limits" } ]
      },
      {
        "@type": "type.googleapis.com/google.rpc.QuotaFailure",
        "violations": [
          {
            "quotaMetric": "generativelanguage.googleapis.com/generate_content_free_tier_requests",
            "quotaId": "%1",
            "quotaDimensions": { "location": "global", "model": "gemini-3.5-flash-lite" },
            "quotaValue": "15"
          }
        ]
      },
      {
        "@type": "type.googleapis.com/google.rpc.RetryInfo",
        "retryDelay": "%2"
      }
    ]
  }
})")
        .arg(quotaId, retryDelay)
        .toUtf8();
}

// Ids to pass to geminiQuota. The metric and the message text are the same for both, so the PerDay
// or PerMinute part of the id is what tells a long wait from a short one.
inline const QString perDay = QStringLiteral("GenerateRequestsPerDayPerProjectPerModel-FreeTier");
inline const QString perMinute = QStringLiteral("GenerateRequestsPerMinutePerProjectPerModel-FreeTier");

// Names in this list carry the "models/" prefix, which a comparison with a bare model id has to
// allow for. The nextPageToken marks the list as one page of several.
inline const QByteArray geminiModelList = R"({
  "models": [
    {
      "name": "models/gemini-3.5-flash-lite",
      "version": "001",
      "displayName": "Gemini 3.5 Flash-Lite",
      "inputTokenLimit": 1048576,
      "outputTokenLimit": 65536,
      "supportedGenerationMethods": [ "generateContent", "countTokens" ]
    }
  ],
  "nextPageToken": "Chltb2RlbHMvZ2VtaW5pLTMuNS1mbGFzaC1saXRl"
})";

// Builds one object per id, in the order given. An empty list still yields valid JSON with an
// empty "data" array. Ids are pasted in unescaped.
inline QByteArray openaiModels(const QStringList& ids)
{
    QByteArray data;
    for (const QString& id : ids) {
        // The separator goes in front of each object but the first, so no trailing comma is left
        // to break the JSON.
        if (!data.isEmpty())
            data += ",\n";
        // The first literal ends with the quote that opens the id, and the next one starts with
        // the quote that closes it.
        data += R"(    { "id": ")" + id.toUtf8()
            + R"(", "object": "model", "created": 1742169600, "owned_by": "system" })";
    }
    return "{\n  \"object\": \"list\",\n  \"data\": [\n" + data + "\n  ]\n}";
}

// As with geminiText, both arguments must already be fit for the inside of a JSON string. The
// answer sits in choices[0].message.content.
inline QByteArray openaiChat(const QString& model, const QString& content)
{
    return QStringLiteral(R"({
  "id": "chatcmpl-CBx1Lr8qGm3YdWm0nXk2a7hTfQe9P",
  "object": "chat.completion",
  "created": 1765862400,
  "model": "%1",
  "choices": [
    {
      "index": 0,
      "message": {
        "role": "assistant",
        "content": "%2",
        "refusal": null,
        "annotations": []
      },
      "finish_reason": "stop"
    }
  ],
  "usage": {
    "prompt_tokens": 52,
    "completion_tokens": 14,
    "total_tokens": 66,
    "completion_tokens_details": { "reasoning_tokens": 0, "audio_tokens": 0, "accepted_prediction_tokens": 0, "rejected_prediction_tokens": 0 }
  },
  "service_tier": "default",
  "system_fingerprint": null
})")
        .arg(model, content)
        .toUtf8();
}

// The message echoes the key masked down to its last four characters, which are also the end of
// aitest::openaiKey. A search for the whole key therefore does not match this text.
inline const QByteArray openaiInvalidKey = R"({
  "error": {
    "message": "Incorrect API key provided: sk-proj-********************WXYZ. You can find your API key at https://platform.openai.com/account/api-keys.",
    "type": "invalid_request_error",
    "param": null,
    "code": "invalid_api_key"
  }
})";

// Shares its opening sentence with the Gemini quota message; the code sets it apart from
// openaiRateLimit, which passes after a short wait.
inline const QByteArray openaiInsufficientQuota = R"({
  "error": {
    "message": "You exceeded your current quota, please check your plan and billing details. For more information on this error, read the docs: https://platform.openai.com/docs/guides/error-codes/api-errors.",
    "type": "insufficient_quota",
    "param": null,
    "code": "insufficient_quota"
  }
})";

// The wait of 20 seconds stands only in the prose, as this body has no counterpart to Gemini's
// retryDelay. Type and code differ here, so matching on one is not the same as matching on the
// other.
inline const QByteArray openaiRateLimit = R"({
  "error": {
    "message": "Rate limit reached for gpt-5.4-mini in organization org-Qm3xY7 on requests per min (RPM): Limit 3, Used 3, Requested 1. Please try again in 20s. Visit https://platform.openai.com/account/rate-limits to learn more.",
    "type": "requests",
    "param": null,
    "code": "rate_limit_exceeded"
  }
})";

// The one error here with a non-null "param", which names the request field that was refused.
inline const QByteArray openaiEffortRefused = R"({
  "error": {
    "message": "Unsupported value: 'reasoning_effort' does not support 'none' with this model. Supported values are: 'low', 'medium', and 'high'.",
    "type": "invalid_request_error",
    "param": "reasoning_effort",
    "code": "unsupported_value"
  }
})";

// Its type is the same as for a bad key or a refused effort value, so the code has to decide.
inline const QByteArray openaiModelNotFound = R"({
  "error": {
    "message": "The model `gpt-5.4-mini` does not exist or you do not have access to it.",
    "type": "invalid_request_error",
    "param": null,
    "code": "model_not_found"
  }
})";

// An account problem that has its own code, apart from insufficient_quota.
inline const QByteArray openaiBilling = R"({
  "error": {
    "message": "Your account is not active, please check your billing details on our website.",
    "type": "billing_not_active",
    "param": null,
    "code": "billing_not_active"
  }
})";

// The code is null, so a reader must cope with a missing word and fall back on the type.
inline const QByteArray openaiServerError = R"({
  "error": {
    "message": "The server had an error while processing your request. Sorry about that!",
    "type": "server_error",
    "param": null,
    "code": null
  }
})";

} // namespace wire
