/*
 * Walks the answer entry by entry and fails as a whole: one non-map entry or non-text field
 * returns an empty list, even after good entries were read.
 */
#include "camera_section/microphone_channel.h"

#include <QVariantMap>

namespace velunor {

QList<MicrophoneDevice> parseMicrophones(const QVariant &answer)
{
    if (answer.typeId() != QMetaType::QVariantList)
        return {};
    QList<MicrophoneDevice> devices;
    for (const QVariant &entry : answer.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};
        const QVariantMap map = entry.toMap();
        MicrophoneDevice device;
        // Each pair points at the device field its key fills, so one loop checks both keys; a
        // missing key just leaves that field empty.
        for (const auto &[key, field] :
             {std::pair{QStringLiteral("id"), &device.id}, std::pair{QStringLiteral("name"), &device.name}}) {
            const auto it = map.constFind(key);
            if (it == map.constEnd())
                continue;
            if (it->typeId() != QMetaType::QString)
                return {};
            *field = it->toString();
        }
        if (!device.id.isEmpty())
            devices.append(device);
    }
    return devices;
}

} // namespace velunor
