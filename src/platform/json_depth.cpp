/*
 * Checks how deeply a JSON text nests before it is parsed, and parses it only when the check
 * passes, so a too-deep document is refused before the recursive parser sees it.
 */
#include "platform/json_depth.h"

namespace velunor::JsonDepth {

bool within(QByteArrayView json, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Inside a string, a backslash marks the next byte as escaped, so an escaped quote does not
    // end the string.
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            // A stray closer at depth zero is ignored rather than driving the count negative.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

QJsonDocument parse(const QByteArray &json, QJsonParseError *error)
{
    if (!within(json)) {
        if (error) {
            error->offset = 0;
            error->error = QJsonParseError::DeepNesting;
        }
        return {};
    }
    return QJsonDocument::fromJson(json, error);
}

} // namespace velunor::JsonDepth
