#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonParseError>

namespace velunor::JsonDepth {

// Deepest nesting of arrays and objects any reader of the program accepts. The
// parsers and the copies of their values recurse once per level; a document of
// a few kilobytes of brackets would otherwise exhaust the stack.
inline constexpr int Limit = 64;

// True when no array or object in `json` opens deeper than `limit` levels. Scans
// the bytes once without building anything; brackets inside strings do not count.
// Bytes that are not JSON pass as far as nesting goes: the parser refuses them.
bool within(QByteArrayView json, int limit = Limit);

// QJsonDocument::fromJson behind the depth check: a document nested too deeply
// is refused with QJsonParseError::DeepNesting before anything is parsed.
QJsonDocument parse(const QByteArray &json, QJsonParseError *error = nullptr);

} // namespace velunor::JsonDepth
