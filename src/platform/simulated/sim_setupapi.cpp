// Simulated setupapi: a device-information set of the USB devices that the
// scenario's "setupapi" section lists, in its order:
//   {"devices": [{"instanceId", "friendlyName"?, "deviceDesc"?, "status"?, "problem"?,
//                 "failInstanceId"?, "statusFails"?}], "invalidSet": "null" | "invalid"}
// A device's instance (offset 20 of the info record) is its position + 1.
#include "platform/native_signatures.h"
#include "sim_scenario.h"

#include <cstring>
#include <string>
#include <type_traits>

using namespace velunor_sim;

namespace {

// The object behind a device-information set handle. It holds the scenario read when the set was
// made, so the destroy log uses that scenario even if the file has changed since, and it holds a
// copy of the device list.
struct DeviceSet {
    json scenario;
    json devices = json::array();
};

// Picks the sequence length from the lead byte: below 0x80 is one byte, 110xxxxx is two, 1110xxxx
// is three, and anything else is read as a four-byte lead. Each continuation byte adds its low six
// bits.
std::u16string utf16(const std::string &utf8)
{
    // Enough for the scenario's texts: decode UTF-8 into UTF-16 units.
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        // A sequence cut short at the end of the text stops at the end instead of reading past it.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // A code point above U+FFFF becomes a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction and gives 0xD83D, 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Maps an info record back to its scenario device through the instance that SetupDiEnumDeviceInfo
// wrote at DeviceInfoInstanceOffset. It gives null for a null set or record, or for an instance
// outside 1..count.
const json *deviceOf(void *set, void *info)
{
    if (!set || !info)
        return nullptr;
    auto *devices = &static_cast<DeviceSet *>(set)->devices;
    std::uint32_t instance = 0;
    std::memcpy(&instance, static_cast<char *>(info) + velunor::native::DeviceInfoInstanceOffset, 4);
    if (instance < 1 || instance > devices->size())
        return nullptr;
    return &(*devices)[instance - 1];
}

} // namespace

extern "C" {

// Reads the scenario afresh on each call and logs the arguments, with the enumerator cut to one
// byte per unit. It returns a new DeviceSet that must be released through
// SetupDiDestroyDeviceInfoList.
__attribute__((visibility("default"))) void *SetupDiGetClassDevsW(const void *classGuid, const char16_t *enumerator,
                                                                  void *parent, std::uint32_t flags)
{
    const json scenario = loadScenario();
    std::string enumText;
    for (const char16_t *p = enumerator; p && *p; ++p)
        enumText.push_back(static_cast<char>(*p));
    logCall(scenario,
            "SetupDiGetClassDevsW " + std::string(classGuid ? "guid" : "null") + " " + enumText + " "
                + std::string(parent ? "parent" : "null") + " " + std::to_string(flags));
    const json config = section(scenario, "setupapi");
    // "invalidSet" lets a scenario produce either failure form: a null handle, or the all-ones
    // handle value -1.
    const std::string invalid = config.value("invalidSet", std::string());
    if (invalid == "null")
        return nullptr;
    if (invalid == "invalid")
        return reinterpret_cast<void *>(static_cast<std::intptr_t>(-1));
    auto *set = new DeviceSet;
    set->scenario = scenario;
    // Without a "devices" array the set is empty, so enumeration ends at index 0.
    if (config.contains("devices") && config["devices"].is_array())
        set->devices = config["devices"];
    return set;
}

// Accepts only a record whose first four bytes already hold DeviceInfoSize. Index 0 is given
// instance 1, and an index past the end returns 0, which ends the caller's enumeration.
__attribute__((visibility("default"))) std::int32_t SetupDiEnumDeviceInfo(void *set, std::uint32_t index, void *info)
{
    if (!set || !info)
        return 0;
    std::uint32_t size = 0;
    std::memcpy(&size, info, 4);
    if (size != velunor::native::DeviceInfoSize)
        return 0;
    if (index >= static_cast<DeviceSet *>(set)->devices.size())
        return 0;
    const std::uint32_t instance = index + 1;
    std::memcpy(static_cast<char *>(info) + velunor::native::DeviceInfoInstanceOffset, &instance, 4);
    return 1;
}

__attribute__((visibility("default"))) std::int32_t SetupDiGetDeviceInstanceIdW(void *set, void *info, char16_t *buffer,
                                                                                std::uint32_t bufferUnits,
                                                                                std::uint32_t *requiredSize)
{
    const json *device = deviceOf(set, info);
    // Unknown devices and devices with "failInstanceId" fail before any size is reported.
    if (!device || device->value("failInstanceId", false))
        return 0;
    const std::u16string id = utf16(device->value("instanceId", std::string()));
    // The size is in UTF-16 units including the terminator and is set before the buffer is
    // checked, so a probing call learns it: "USB\X" needs 6.
    if (requiredSize)
        *requiredSize = static_cast<std::uint32_t>(id.size() + 1);
    // A buffer that is too small fails without a copy, and the caller can retry with requiredSize.
    if (id.size() + 1 > bufferUnits)
        return 0;
    std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(char16_t));
    return 1;
}

__attribute__((visibility("default"))) std::int32_t SetupDiGetDeviceRegistryPropertyW(
    void *set, void *info, std::uint32_t property, std::uint32_t *dataType, std::uint8_t *buffer,
    std::uint32_t bufferBytes, std::uint32_t *requiredSize)
{
    const json *device = deviceOf(set, info);
    if (!device)
        return 0;
    // Property 12 reads "friendlyName" and property 0 reads "deviceDesc". Any other property, or a
    // field that is missing or not a string, fails.
    const char *key = property == 12 ? "friendlyName" : property == 0 ? "deviceDesc" : nullptr;
    if (!key || !device->contains(key) || !(*device)[key].is_string())
        return 0;
    const std::u16string text = utf16((*device)[key].get<std::string>());
    // Bytes including the terminator: "Scanner" is 8 units, so 16 bytes. This size and the type
    // are reported even when the buffer turns out too small.
    const std::uint32_t bytes = static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
    if (requiredSize)
        *requiredSize = bytes;
    if (dataType)
        *dataType = 1; // REG_SZ
    if (bytes > bufferBytes)
        return 0;
    std::memcpy(buffer, text.c_str(), bytes);
    return 1;
}

__attribute__((visibility("default"))) std::int32_t SetupDiDestroyDeviceInfoList(void *set)
{
    // Null and the -1 handle return 0. Anything else is taken as a DeviceSet from
    // SetupDiGetClassDevsW, logged with that set's own scenario and deleted.
    if (!set || set == reinterpret_cast<void *>(static_cast<std::intptr_t>(-1)))
        return 0;
    auto *deviceSet = static_cast<DeviceSet *>(set);
    logCall(deviceSet->scenario, "SetupDiDestroyDeviceInfoList");
    delete deviceSet;
    return 1;
}

} // extern "C"

namespace n = velunor::native;
// These check at compile time that each export matches the function-pointer type it is loaded as.
static_assert(std::is_same_v<decltype(&SetupDiGetClassDevsW), n::SetupDiGetClassDevsWFn>);
static_assert(std::is_same_v<decltype(&SetupDiEnumDeviceInfo), n::SetupDiEnumDeviceInfoFn>);
static_assert(std::is_same_v<decltype(&SetupDiGetDeviceInstanceIdW), n::SetupDiGetDeviceInstanceIdWFn>);
static_assert(std::is_same_v<decltype(&SetupDiGetDeviceRegistryPropertyW), n::SetupDiGetDeviceRegistryPropertyWFn>);
static_assert(std::is_same_v<decltype(&SetupDiDestroyDeviceInfoList), n::SetupDiDestroyDeviceInfoListFn>);
