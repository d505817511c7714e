// Simulated cfgmgr32: the status of a device of the scenario's "setupapi"
// section, found by its instance (position + 1).
#include "platform/native_signatures.h"
#include "sim_scenario.h"

#include <type_traits>

using namespace velunor_sim;

// Reports a device node's status and problem code from the scenario. The instance is the position
// plus one that SetupDiEnumDeviceInfo writes, so instance 1 is the first listed device.
extern "C" __attribute__((visibility("default"))) std::uint32_t CM_Get_DevNode_Status(std::uint32_t *status,
                                                                                      std::uint32_t *problem,
                                                                                      std::uint32_t devInst,
                                                                                      std::uint32_t flags)
{
    const json devices = section(loadScenario(), "setupapi").value("devices", json::array());
    // Nonzero flags, a null output pointer or an instance outside 1..count all give the same
    // failure code and leave both outputs unset.
    if (flags != 0 || !status || !problem || devInst < 1 || devInst > devices.size())
        return 0x0D; // no such device node
    // A device with "statusFails" fails the same way. Otherwise status defaults to 0x0100000A and
    // problem to 0.
    const json &device = devices[devInst - 1];
    if (device.value("statusFails", false))
        return 0x0D;
    *status = number<std::uint32_t>(device, "status", 0x0100000A);
    *problem = number<std::uint32_t>(device, "problem", 0);
    return 0;
}

// Checks at compile time that the export matches the function-pointer type its caller loads it as.
static_assert(std::is_same_v<decltype(&CM_Get_DevNode_Status), velunor::native::CM_Get_DevNode_StatusFn>);
