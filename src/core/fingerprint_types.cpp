/*
 * Builds the display words of a scanner: the make word of a type, and a device label that avoids
 * saying the make twice.
 */
#include "core/fingerprint_types.h"

namespace velunor {

QString fingerprintMakeWord(FingerprintDeviceType type)
{
    // Any value other than suprema reads as Futronic.
    return type == FingerprintDeviceType::suprema ? QStringLiteral("Suprema") : QStringLiteral("Futronic");
}

QString FingerprintDevice::label() const
{
    const QString make = fingerprintMakeWord(type);
    if (name.isEmpty())
        return make;
    // The comparison ignores case: a Suprema device named "SUPREMA reader" shows as given, and one
    // named "Reader 2" shows as "Suprema - Reader 2".
    if (name.toLower().contains(make.toLower()))
        return name;
    return make + QStringLiteral(" - ") + name;
}

} // namespace velunor
