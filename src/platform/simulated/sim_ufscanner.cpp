// Simulated UFScanner. Scenario section "suprema":
//   {"init": status | "hang" | "crash", "update": status, "count": n, "handleStatus": status,
//    "nullHandle": bool, "captures": [step, …]}
// A capture step is {"status": s} or {"frame": {"width", "height", "fill", "marks", "mark"},
// "quality": q, "qualityStatus": s, "infoStatus": s, "bufferStatus": s}, or "hang" / "crash";
// "times": n repeats a step; after the last step the last one repeats.
// Built a second time without UFS_GetFPQuality (VELUNOR_SIM_NO_OPTIONAL).
#include "platform/native_signatures.h"
#include "sim_scenario.h"

#include <cstring>
#include <mutex>
#include <type_traits>

using namespace velunor_sim;

namespace {

// Guards the state below. UFS_CaptureSingleImage lets go of it while it acts on a step, so a
// hanging capture does not block the other calls.
std::mutex g_mutex;
// Loaded again only by UFS_Init; every other call uses the scenario and section as last loaded.
json g_scenario = json::object();
json g_config = json::object();
Steps g_captures;
json g_current; // the step of the last successful capture
std::vector<std::uint8_t> g_frame; // its bytes
// Its address serves as the scanner handle, and nothing is read through it.
int g_handleToken = 0;

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

} // namespace

SIM_EXPORT std::int32_t UFS_Init()
{
    std::lock_guard lock(g_mutex);
    g_scenario = loadScenario();
    g_config = section(g_scenario, "suprema");
    // Each init starts the capture steps from the first one and forgets the previous frame.
    g_captures.reset(g_config.value("captures", json::array()));
    g_current = json();
    g_frame.clear();
    logCall(g_scenario, "UFS_Init");
    const json init = g_config.value("init", json(0));
    // A "hang" or "crash" value never returns. A number is returned as the status, and any other
    // value gives 0, which is also the default.
    actOn(init);
    return init.is_number() ? init.get<std::int32_t>() : 0;
}

SIM_EXPORT std::int32_t UFS_Update()
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "UFS_Update");
    // "update" is returned as the status, 0 when absent.
    return number<std::int32_t>(g_config, "update", 0);
}

SIM_EXPORT std::int32_t UFS_Uninit()
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "UFS_Uninit");
    return 0;
}

SIM_EXPORT std::int32_t UFS_GetScannerNumber(std::int32_t *count)
{
    std::lock_guard lock(g_mutex);
    *count = number<std::int32_t>(g_config, "count", 1);
    return number<std::int32_t>(g_config, "countStatus", 0);
}

SIM_EXPORT std::int32_t UFS_GetScannerHandle(std::int32_t scanner, void **handle)
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "UFS_GetScannerHandle " + std::to_string(scanner));
    *handle = g_config.value("nullHandle", false) ? nullptr : static_cast<void *>(&g_handleToken);
    return number<std::int32_t>(g_config, "handleStatus", 0);
}

SIM_EXPORT std::int32_t UFS_SetParameter(void *handle, std::int32_t parameter, void *value)
{
    std::lock_guard lock(g_mutex);
    std::int32_t v = 0;
    // The value is read as a 32-bit integer and logged together with whether the handle was null.
    std::memcpy(&v, value, sizeof v);
    logCall(g_scenario,
            "UFS_SetParameter " + std::string(handle ? "h " : "null ") + std::to_string(parameter) + " "
                + std::to_string(v));
    return 0;
}

SIM_EXPORT std::int32_t UFS_CaptureSingleImage(void *)
{
    json step;
    {
        std::lock_guard lock(g_mutex);
        // The step is taken under the lock and acted on after the lock is released.
        step = g_captures.take();
    }
    actOn(step);
    std::lock_guard lock(g_mutex);
    // Only a step with "frame" becomes current, so a failing step leaves the previous capture's
    // step and bytes for the buffer calls.
    if (step.is_object() && step.contains("frame")) {
        g_current = step;
        const json &frame = step["frame"];
        const auto w = number<std::int64_t>(frame, "width", 0);
        const auto h = number<std::int64_t>(frame, "height", 0);
        // The size comes from the frame's own width times height; a zero or negative side gives an
        // empty buffer.
        g_frame = frameBytes(frame, w > 0 && h > 0 ? static_cast<std::size_t>(w * h) : 0);
        return 0;
    }
    // A step without "status", or no steps at all, fails with -11; {"status": -5} returns -5.
    return number<std::int32_t>(step, "status", -11);
}

// Reports the current frame's width and height, 0 when no capture has succeeded, a fixed 500 in
// the third output, and "infoStatus" as the status.
SIM_EXPORT std::int32_t UFS_GetCaptureImageBufferInfo(void *, std::int32_t *width, std::int32_t *height,
                                                      std::int32_t *third)
{
    std::lock_guard lock(g_mutex);
    const json frame = g_current.is_object() ? g_current.value("frame", json::object()) : json::object();
    *width = number<std::int32_t>(frame, "width", 0);
    *height = number<std::int32_t>(frame, "height", 0);
    *third = 500;
    return number<std::int32_t>(g_current, "infoStatus", 0);
}

SIM_EXPORT std::int32_t UFS_GetCaptureImageBuffer(void *, std::uint8_t *buffer)
{
    std::lock_guard lock(g_mutex);
    const auto status = number<std::int32_t>(g_current, "bufferStatus", 0);
    // A nonzero "bufferStatus" returns before copying. Otherwise width times height bytes are
    // copied, so the caller's buffer must hold that many.
    if (status != 0)
        return status;
    std::memcpy(buffer, g_frame.data(), g_frame.size());
    return 0;
}

#ifndef VELUNOR_SIM_NO_OPTIONAL
// Logs the size it was passed. The quality defaults to 60 and the status comes from
// "qualityStatus", both taken from the last successful capture.
SIM_EXPORT std::int32_t UFS_GetFPQuality(void *, std::uint8_t *, std::int32_t width, std::int32_t height,
                                         std::int32_t *quality)
{
    std::lock_guard lock(g_mutex);
    logCall(g_scenario, "UFS_GetFPQuality " + std::to_string(width) + "x" + std::to_string(height));
    *quality = number<std::int32_t>(g_current, "quality", 60);
    return number<std::int32_t>(g_current, "qualityStatus", 0);
}
static_assert(std::is_same_v<decltype(&UFS_GetFPQuality), velunor::native::UFS_GetFPQualityFn>);
#endif

namespace n = velunor::native;
// These check at compile time that each export matches the function-pointer type it is loaded as.
static_assert(std::is_same_v<decltype(&UFS_Init), n::UFS_InitFn>);
static_assert(std::is_same_v<decltype(&UFS_Update), n::UFS_UpdateFn>);
static_assert(std::is_same_v<decltype(&UFS_Uninit), n::UFS_UninitFn>);
static_assert(std::is_same_v<decltype(&UFS_GetScannerNumber), n::UFS_GetScannerNumberFn>);
static_assert(std::is_same_v<decltype(&UFS_GetScannerHandle), n::UFS_GetScannerHandleFn>);
static_assert(std::is_same_v<decltype(&UFS_SetParameter), n::UFS_SetParameterFn>);
static_assert(std::is_same_v<decltype(&UFS_CaptureSingleImage), n::UFS_CaptureSingleImageFn>);
static_assert(std::is_same_v<decltype(&UFS_GetCaptureImageBufferInfo), n::UFS_GetCaptureImageBufferInfoFn>);
static_assert(std::is_same_v<decltype(&UFS_GetCaptureImageBuffer), n::UFS_GetCaptureImageBufferFn>);
