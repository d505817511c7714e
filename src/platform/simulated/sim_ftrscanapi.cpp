// Simulated ftrScanAPI. Scenario section "futronic":
//   {"open": "ok" | "hang" | "crash", "openError": code (open fails with it),
//    "width", "height", "imageSize", "sizeError": code (the size call fails with it),
//    "passes": [step, …]}
// One step per finger test: {"finger": false} (no finger), {"error": code} (the frame read
// fails with that last error), {"frame": {"fill", "marks", "mark"}} (a frame as read),
// or "hang" / "crash"; "times": n repeats a step; after the last step the last one repeats.
// Failed calls set the last error through the simulated kernel32. The diode calls are
// logged with their times. Built a second time without ftrScanSetDiodesStatus.
#include "platform/native_signatures.h"
#include "sim_scenario.h"

#include <cstring>
#include <mutex>
#include <type_traits>

using namespace velunor_sim;

extern "C" void SetLastError(std::uint32_t code); // the simulated kernel32

namespace {

std::mutex g_mutex;
json g_scenario = json::object();
json g_config = json::object();
Steps g_passes;
json g_current;
int g_deviceToken = 0;

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

} // namespace

SIM_EXPORT void *ftrScanOpenDevice()
{
    json open;
    {
        std::lock_guard lock(g_mutex);
        g_scenario = loadScenario();
        g_config = section(g_scenario, "futronic");
        g_passes.reset(g_config.value("passes", json::array()));
        g_current = json();
        logCall(g_scenario, "ftrScanOpenDevice");
        open = g_config.value("open", json("ok"));
    }
    actOn(open);
    if (g_config.contains("openError")) {
        SetLastError(number<std::uint32_t>(g_config, "openError", 0));
        return nullptr;
    }
    return &g_deviceToken;
}

SIM_EXPORT void ftrScanCloseDevice(void *)
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "ftrScanCloseDevice");
}

SIM_EXPORT std::int32_t ftrScanGetImageSize(void *, void *record)
{
    std::lock_guard lock(g_mutex);
    if (g_config.contains("sizeError")) {
        SetLastError(number<std::uint32_t>(g_config, "sizeError", 0));
        return 0;
    }
    velunor::native::FtrImageSize size{};
    size.width = number<std::int32_t>(g_config, "width", 320);
    size.height = number<std::int32_t>(g_config, "height", 480);
    size.imageSize = number<std::int32_t>(g_config, "imageSize", size.width * size.height);
    std::memcpy(record, &size, sizeof size);
    return 1;
}

SIM_EXPORT std::int32_t ftrScanIsFingerPresent(void *, void *)
{
    json step;
    {
        std::lock_guard lock(g_mutex);
        step = g_passes.take();
        g_current = step;
    }
    actOn(step);
    if (step.is_object() && step.contains("finger") && !step.value("finger", true)) {
        SetLastError(0);
        return 0;
    }
    return 1;
}

SIM_EXPORT std::int32_t ftrScanGetFrame(void *, std::uint8_t *buffer, void *)
{
    std::lock_guard lock(g_mutex);
    if (g_current.is_object() && g_current.contains("error")) {
        SetLastError(number<std::uint32_t>(g_current, "error", 0));
        return 0;
    }
    const auto w = number<std::int64_t>(g_config, "width", 320);
    const auto h = number<std::int64_t>(g_config, "height", 480);
    const json frame = g_current.is_object() ? g_current.value("frame", json::object()) : json::object();
    const auto bytes = frameBytes(frame, w > 0 && h > 0 ? static_cast<std::size_t>(w * h) : 0);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return 1;
}

#ifndef VELUNOR_SIM_NO_OPTIONAL
SIM_EXPORT std::int32_t ftrScanSetDiodesStatus(void *, std::uint8_t first, std::uint8_t second)
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "ftrScanSetDiodesStatus " + std::to_string(first) + " " + std::to_string(second));
    return 1;
}
static_assert(std::is_same_v<decltype(&ftrScanSetDiodesStatus), velunor::native::ftrScanSetDiodesStatusFn>);
#endif

namespace n = velunor::native;
static_assert(std::is_same_v<decltype(&ftrScanOpenDevice), n::ftrScanOpenDeviceFn>);
static_assert(std::is_same_v<decltype(&ftrScanCloseDevice), n::ftrScanCloseDeviceFn>);
static_assert(std::is_same_v<decltype(&ftrScanGetImageSize), n::ftrScanGetImageSizeFn>);
static_assert(std::is_same_v<decltype(&ftrScanIsFingerPresent), n::ftrScanIsFingerPresentFn>);
static_assert(std::is_same_v<decltype(&ftrScanGetFrame), n::ftrScanGetFrameFn>);
