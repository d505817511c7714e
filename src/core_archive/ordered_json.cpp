#include "core_archive/ordered_json.h"

#include "core_archive/atomic_file.h"
#include "platform/json_depth.h"

namespace velunor::ArchiveJson {

QByteArray toBytes(const OrderedJson &json)
{
    // Text that is not valid UTF-8 becomes U+FFFD instead of failing the whole file.
    const std::string out = json.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(out.data(), qsizetype(out.size()));
}

void write(const QString &path, const OrderedJson &json) { AtomicFile::write(path, toBytes(json)); }

std::optional<OrderedJson> parse(const QByteArray &bytes)
{
    if (!JsonDepth::within(bytes))
        return std::nullopt;
    OrderedJson json = OrderedJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                          /*allow_exceptions*/ false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

} // namespace velunor::ArchiveJson
