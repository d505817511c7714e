#pragma once

// Shared by the simulated system and scanner libraries: the JSON scenario named
// by VELUNOR_NATIVE_SCENARIO, a call log, and the frames a scenario describes.
// These libraries stand in for the Windows and vendor ones on other systems;
// they are driven by tests and by the simulated workstation, never shipped.

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>

namespace velunor_sim {

using json = nlohmann::json;

// The whole scenario, read again on every call that starts a session (a device
// set, a library start, a device open), so one process can run several scenarios.
inline json loadScenario()
{
    const char *path = std::getenv("VELUNOR_NATIVE_SCENARIO");
    if (!path || !*path)
        return json::object();
    std::ifstream in(path);
    if (!in)
        return json::object();
    json value = json::parse(in, nullptr, false);
    return value.is_object() ? value : json::object();
}

inline json section(const json &scenario, const char *name)
{
    auto it = scenario.find(name);
    return it != scenario.end() && it->is_object() ? *it : json::object();
}

inline std::int64_t monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Appends "<line> @<monotonic ms>" to the scenario's "log" file, if it names one.
inline void logCall(const json &scenario, const std::string &line)
{
    auto it = scenario.find("log");
    if (it == scenario.end() || !it->is_string())
        return;
    if (FILE *f = std::fopen(it->get<std::string>().c_str(), "a")) {
        std::fprintf(f, "%s @%lld\n", line.c_str(), static_cast<long long>(monotonicMs()));
        std::fclose(f);
    }
}

// A step may say "hang" (never return) or "crash" (the process dies by a signal).
inline void hangForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

inline void crashNow()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); // no core file
    std::raise(SIGSEGV);
    std::abort();
}

inline void actOn(const json &step)
{
    if (step.is_string() && step == "hang")
        hangForever();
    if (step.is_string() && step == "crash")
        crashNow();
    if (step.is_object() && step.value("hang", false))
        hangForever();
    if (step.is_object() && step.value("crash", false))
        crashNow();
}

template<typename T>
T number(const json &object, const char *key, T fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<T>() : fallback;
}

// Frame bytes: `fill` everywhere, then the first `marks` sampled offsets
// (0, 4, 8, …) set to `mark`.
inline std::vector<std::uint8_t> frameBytes(const json &frame, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(number<int>(frame, "fill", 255)));
    const auto marks = number<std::size_t>(frame, "marks", 0);
    const auto mark = static_cast<std::uint8_t>(number<int>(frame, "mark", 0));
    for (std::size_t i = 0; i < marks && i * 4 < size; ++i)
        bytes[i * 4] = mark;
    return bytes;
}

// Step list of a section: each call takes the next step; after the last one the
// last step repeats.
struct Steps {
    json list = json::array();
    std::size_t next = 0;

    // A step object with "times": n stands for n copies of it.
    void reset(const json &steps)
    {
        list = json::array();
        next = 0;
        if (!steps.is_array())
            return;
        for (const json &step : steps) {
            const int times = number<int>(step, "times", 1);
            for (int i = 0; i < times; ++i)
                list.push_back(step);
        }
    }
    json take()
    {
        if (list.empty())
            return json();
        const json &step = list[next < list.size() ? next : list.size() - 1];
        if (next < list.size())
            ++next;
        return step;
    }
};

} // namespace velunor_sim
