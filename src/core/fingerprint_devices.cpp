// Enumeration of the attached Futronic and Suprema scanners through setupapi and cfgmgr32.
#include "core/fingerprint_worker.h"

#include "platform/native_library.h"
#include "platform/native_signatures.h"

#include <QRegularExpression>

#include <cstring>

namespace velunor::fingerprint {

// Counts UTF-16 units up to the first zero but stops at `maximum`, so a buffer the API left
// without a terminator still gives a bounded string; the callers pass 512, the unit count of their
// 1024-byte buffers.
QString readWide(const char16_t *text, int maximum)
{
    int length = 0;
    while (length < maximum && text[length] != 0)
        ++length;
    return QString::fromUtf16(text, length);
}

// Problems 28 and 1 share one fixed message; any other number is placed inside the generic
// message, so problem 10 yields text ending in "10)".
QString deviceProblemText(std::uint32_t problem)
{
    if (problem == 28 || problem == 1)
        return QStringLiteral("درایور این دستگاه نصب نیست");
    return QStringLiteral("دستگاه در ویندوز خطا دارد (کد ") + QString::number(problem) + QStringLiteral(")");
}

// Walks the USB device set and keeps only entries whose instance id carries vendor 1491 (Futronic)
// or 16D1 (Suprema). Each kept device gets an index counting from 0 within its own type, in
// enumeration order, so Futronic, Suprema, Futronic yields indexes 0, 0 and 1. An unobtainable set
// gives an empty list.
QList<FingerprintDevice> enumerateDevices()
{
    Kernel kernel;
    auto setupapi = NativeLibrary::loadSystem(QStringLiteral("setupapi.dll"));
    auto cfgmgr = NativeLibrary::loadSystem(QStringLiteral("cfgmgr32.dll"));
    const auto getClassDevs = setupapi->resolve<native::SetupDiGetClassDevsWFn>("SetupDiGetClassDevsW");
    const auto enumDeviceInfo = setupapi->resolve<native::SetupDiEnumDeviceInfoFn>("SetupDiEnumDeviceInfo");
    const auto instanceId = setupapi->resolve<native::SetupDiGetDeviceInstanceIdWFn>("SetupDiGetDeviceInstanceIdW");
    const auto registryProperty = setupapi->resolve<native::SetupDiGetDeviceRegistryPropertyWFn>(
        "SetupDiGetDeviceRegistryPropertyW");
    const auto destroyList = setupapi->resolve<native::SetupDiDestroyDeviceInfoListFn>("SetupDiDestroyDeviceInfoList");
    const auto devNodeStatus = cfgmgr->resolve<native::CM_Get_DevNode_StatusFn>("CM_Get_DevNode_Status");

    // The enumerator name is copied into kernel-allocated memory; 8 bytes hold exactly u"USB" with
    // its terminator, four units of two bytes.
    KernelBuffer enumerator(kernel, 8);
    const char16_t usb[] = u"USB";
    std::memcpy(enumerator.get(), usb, sizeof usb);
    void *set = getClassDevs(nullptr, enumerator.get<const char16_t>(), nullptr, 6);
    // Both null and the all-ones handle value count as failure; the guard does not exist yet, so
    // no destroy call is made on them.
    if (set == nullptr || set == reinterpret_cast<void *>(std::intptr_t(-1)))
        return {};

    // The set is destroyed however the walk ends; the buffers are released after it.
    struct SetGuard {
        native::SetupDiDestroyDeviceInfoListFn destroy;
        void *set;
        ~SetGuard() { destroy(set); }
    };
    KernelBuffer record;
    KernelBuffer idBuffer;
    KernelBuffer propertyBuffer;
    KernelBuffer words;
    SetGuard guard{destroyList, set};
    record = KernelBuffer(kernel, native::DeviceInfoSize);
    idBuffer = KernelBuffer(kernel, 1024);
    propertyBuffer = KernelBuffer(kernel, 1024);
    // Shared scratch words: out[0] receives required sizes, out[1] and out[2] the node status and
    // problem number, out[3] the property's data type.
    words = KernelBuffer(kernel, 16);
    auto *out = words.get<std::uint32_t>();

    // Accepts ids such as USB\VID_1491&PID_0020\serial, in any case. After the PID the id must end
    // or continue with a backslash, so ids with further & fields after the PID are skipped.
    // Capture 1 is the vendor id.
    static const QRegularExpression pattern(QStringLiteral("^USB\\\\VID_([0-9A-F]{4})&PID_([0-9A-F]{4})(\\\\|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<FingerprintDevice> result;
    int futronicCount = 0;
    int supremaCount = 0;
    // The 4096 bound only caps the walk; it normally ends earlier, when SetupDiEnumDeviceInfo
    // returns 0 past the last item.
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const std::uint32_t recordSize = native::DeviceInfoSize;
        // The record's first four bytes must hold its size before every call, so they are
        // rewritten on each pass.
        std::memcpy(record.get(), &recordSize, 4);
        if (enumDeviceInfo(set, i, record.get()) == 0)
            break;
        // 512 units fill the 1024-byte id buffer; a device whose id cannot be read is skipped, not
        // reported.
        if (instanceId(set, record.get(), idBuffer.get<char16_t>(), 512, &out[0]) == 0)
            continue;
        const QString id = readWide(idBuffer.get<const char16_t>(), 512);
        const QRegularExpressionMatch match = pattern.match(id);
        if (!match.hasMatch())
            continue;
        const QString vid = match.captured(1).toUpper();
        FingerprintDeviceType type;
        if (vid == QStringLiteral("1491"))
            type = FingerprintDeviceType::futronic;
        else if (vid == QStringLiteral("16D1"))
            type = FingerprintDeviceType::suprema;
        else
            continue;

        QString name;
        // Tries property 12, then property 0. A failed or blank read moves on to the next one, so
        // a device can end with an empty name. Only 1022 of the 1024 zeroed bytes are offered, so
        // the last two always terminate the text.
        for (const std::uint32_t property : {12u, 0u}) {
            std::memset(propertyBuffer.get(), 0, 1024);
            if (registryProperty(set, record.get(), property, &out[3], propertyBuffer.get<std::uint8_t>(), 1022,
                                 &out[0])
                == 0)
                continue;
            name = readWide(propertyBuffer.get<const char16_t>(), 512).trimmed();
            if (!name.isEmpty())
                break;
        }

        std::optional<QString> problem;
        out[1] = 0;
        out[2] = 0;
        std::uint32_t devInst = 0;
        // The instance handle is read out of the record at the offset the signature header gives.
        std::memcpy(&devInst, record.get<char>() + native::DeviceInfoInstanceOffset, 4);
        // A problem is recorded only when the status query succeeds and the status has the 0x400
        // bit set; out[2] then holds the number passed to deviceProblemText.
        if (devNodeStatus(&out[1], &out[2], devInst, 0) == 0 && (out[1] & 0x400))
            problem = deviceProblemText(out[2]);

        // The reference selects the per-type counter, so the index is taken before the increment.
        int &counter = type == FingerprintDeviceType::futronic ? futronicCount : supremaCount;
        result.append(FingerprintDevice{type, id, name, counter, problem});
        ++counter;
    }
    return result;
}

} // namespace velunor::fingerprint
