#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// A small validator for the parts of JSON Schema that OpenAI's published OpenAPI
// description uses on request bodies: $ref, allOf, anyOf, oneOf, type (with nullable
// and "null"), enum, required, properties, items, minItems, minimum and maximum.
// Properties the schema does not define are reported too, so a misspelt field fails.
class OpenApiSchema {
public:
    // Loads the whole description; ok() tells whether that worked.
    explicit OpenApiSchema(const QString& path);
    bool ok() const { return !m_root.isEmpty(); }

    // Problems of value against components/schemas/<name>; empty when it is valid.
    QStringList validate(const QJsonValue& value, const QString& name) const;

private:
    QJsonObject resolve(const QJsonObject& schema) const;
    QStringList check(const QJsonValue& v, const QJsonObject& schema, const QString& at) const;
    void collectProperties(const QJsonObject& schema, QStringList& names) const;

    QJsonObject m_root;
};
