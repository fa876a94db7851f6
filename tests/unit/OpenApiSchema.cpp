/*
 * Checks JSON values against a schema picked by name from a description held in m_root, which is
 * filled on construction and only read afterwards. The entry point wraps the name in a $ref, and
 * the recursive check resolves it and descends through combinators, properties and array items.
 * Messages are gathered rather than stopping at the first, each starting with the path to the
 * value at fault. For an object, the top-level keys are then compared with the field names the
 * schema defines.
 */
#include "OpenApiSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

OpenApiSchema::OpenApiSchema(const QString& path)
{
    QFile f(path);
    // If the file can't be opened or doesn't parse to an object, m_root stays empty, which is what
    // ok() tests.
    if (f.open(QIODevice::ReadOnly))
        m_root = QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject OpenApiSchema::resolve(const QJsonObject& schema) const
{
    QJsonObject s = schema;
    // A reference may lead to another one, so this repeats; the limit of 32 ends circular chains.
    // Keywords beside a $ref are dropped, since the target replaces the whole object.
    for (int depth = 0; depth < 32 && s.contains(QLatin1String("$ref")); ++depth) {
        // "#/components/schemas/X" loses its "#/" and becomes three keys, walked down from the
        // root. A missing key yields an empty object.
        const QStringList parts = s.value(QLatin1String("$ref")).toString().mid(2).split(QLatin1Char('/'));
        QJsonValue node = m_root;
        for (const QString& p : parts)
            node = node.toObject().value(p);
        s = node.toObject();
    }
    return s;
}

void OpenApiSchema::collectProperties(const QJsonObject& schema, QStringList& names) const
{
    const QJsonObject s = resolve(schema);
    names += s.value(QLatin1String("properties")).toObject().keys();
    // Fields inherited through allOf count as defined too, at whatever depth they are nested.
    for (const QJsonValue& part : s.value(QLatin1String("allOf")).toArray())
        collectProperties(part.toObject(), names);
}

static bool hasType(const QJsonValue& v, const QString& type)
{
    if (type == QLatin1String("null"))
        return v.isNull();
    if (type == QLatin1String("string"))
        return v.isString();
    if (type == QLatin1String("boolean"))
        return v.isBool();
    if (type == QLatin1String("object"))
        return v.isObject();
    if (type == QLatin1String("array"))
        return v.isArray();
    if (type == QLatin1String("number"))
        return v.isDouble();
    // JSON numbers are held as doubles here, so 3.0 passes as an integer and 3.5 does not.
    if (type == QLatin1String("integer"))
        return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
    return true;
}

QStringList OpenApiSchema::check(const QJsonValue& v, const QJsonObject& schema, const QString& at) const
{
    const QJsonObject s = resolve(schema);
    QStringList errors;
    for (const QJsonValue& part : s.value(QLatin1String("allOf")).toArray())
        errors += check(v, part.toObject(), at);
    for (const char* combinator : {"anyOf", "oneOf"}) {
        const QJsonArray options = s.value(QLatin1String(combinator)).toArray();
        if (options.isEmpty())
            continue;
        int matches = 0;
        // An option's own messages are discarded; only whether it had none matters. With two
        // matching options, anyOf passes while oneOf reports "matched by 2 options".
        for (const QJsonValue& o : options)
            matches += check(v, o.toObject(), at).isEmpty() ? 1 : 0;
        if (matches == 0 || (qstrcmp(combinator, "oneOf") == 0 && matches > 1))
            errors << QStringLiteral("%1: %2 matched by %3 options").arg(at, QLatin1String(combinator)).arg(matches);
    }
    // Must come before the type and enum checks, which a permitted null would otherwise fail.
    // Errors already found through allOf or a combinator are kept.
    if (v.isNull() && s.value(QLatin1String("nullable")).toBool())
        return errors;
    if (s.contains(QLatin1String("type")) && !hasType(v, s.value(QLatin1String("type")).toString()))
        errors << QStringLiteral("%1: not of type %2").arg(at, s.value(QLatin1String("type")).toString());
    if (s.contains(QLatin1String("enum")) && !s.value(QLatin1String("enum")).toArray().contains(v))
        errors << QStringLiteral("%1: %2 is not an allowed value").arg(at, v.toVariant().toString());
    if (s.contains(QLatin1String("minimum")) && v.isDouble()
        && v.toDouble() < s.value(QLatin1String("minimum")).toDouble())
        errors << at + QStringLiteral(": below minimum");
    if (s.contains(QLatin1String("maximum")) && v.isDouble()
        && v.toDouble() > s.value(QLatin1String("maximum")).toDouble())
        errors << at + QStringLiteral(": above maximum");
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (const QJsonValue& r : s.value(QLatin1String("required")).toArray())
            if (!o.contains(r.toString()))
                errors << QStringLiteral("%1: missing required %2").arg(at, r.toString());
        const QJsonObject props = s.value(QLatin1String("properties")).toObject();
        // Absent properties are skipped, as only "required" makes them an error. The path grows
        // with each level, for example body.messages[0].role.
        for (auto it = props.begin(); it != props.end(); ++it)
            if (o.contains(it.key()))
                errors += check(o.value(it.key()), it.value().toObject(), at + QLatin1Char('.') + it.key());
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (s.contains(QLatin1String("minItems")) && a.size() < s.value(QLatin1String("minItems")).toInt())
            errors << at + QStringLiteral(": too few items");
        if (s.contains(QLatin1String("items")))
            for (qsizetype i = 0; i < a.size(); ++i)
                errors += check(
                    a.at(i), s.value(QLatin1String("items")).toObject(), QStringLiteral("%1[%2]").arg(at).arg(i));
    }
    return errors;
}

QStringList OpenApiSchema::validate(const QJsonValue& value, const QString& name) const
{
    const QJsonObject schema{{QStringLiteral("$ref"), QStringLiteral("#/components/schemas/") + name}};
    QStringList errors = check(value, schema, QStringLiteral("body"));
    if (value.isObject()) {
        QStringList known;
        // Needs the same $ref schema, so that the names come from the definition just checked.
        collectProperties(schema, known);
        for (const QString& key : value.toObject().keys())
            if (!known.contains(key))
                errors << QStringLiteral("body: %1 is not a field of %2").arg(key, name);
    }
    return errors;
}
