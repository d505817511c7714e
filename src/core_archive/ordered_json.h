#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace velunor {

// JSON of the archive's own files (meta.json mirrors, side files, backup
// records): keys stay in the order written. QJsonObject would sort them.
using OrderedJson = nlohmann::ordered_json;

namespace ArchiveJson {

// Two spaces per level, non-ASCII characters as they are, no trailing newline.
QByteArray toBytes(const OrderedJson &json);

// The one writer of archive JSON files: always atomic.
void write(const QString &path, const OrderedJson &json);

// Parses archive JSON; nullopt when the bytes are not JSON or nest deeper than
// JsonDepth::Limit.
std::optional<OrderedJson> parse(const QByteArray &bytes);

inline OrderedJson text(const QString &value) { return value.toStdString(); }

inline OrderedJson textOrNull(const std::optional<QString> &value)
{
    return value ? OrderedJson(value->toStdString()) : OrderedJson(nullptr);
}

inline QString toQString(const OrderedJson &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace ArchiveJson

} // namespace velunor
