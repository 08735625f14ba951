#pragma once

#include <cstdint>

namespace orvanel::os {

// One window message as the host's message hub sees it. Windows hands the main window's
// messages over unchanged; the Linux stand-ins make the same messages (timers, the task
// wake, sleep and wake) so that one hub serves both.
struct HostMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

// The system's message numbers the hub tests. They are the Win32 values, spelled out here
// so that portable code needs no windows.h.
inline constexpr std::uint32_t kCommandMessage = 0x0111;         // WM_COMMAND
inline constexpr std::uint32_t kTimerMessage = 0x0113;           // WM_TIMER, wParam = timer id
inline constexpr std::uint32_t kPowerBroadcastMessage = 0x0218;  // WM_POWERBROADCAST
inline constexpr std::uint64_t kPowerSuspend = 4;                // PBT_APMSUSPEND
inline constexpr std::uint64_t kPowerResumeCritical = 6;         // PBT_APMRESUMECRITICAL
inline constexpr std::uint64_t kPowerResumeSuspend = 7;          // PBT_APMRESUMESUSPEND
inline constexpr std::uint64_t kPowerResumeAutomatic = 18;       // PBT_APMRESUMEAUTOMATIC

// The host's private messages (the application message base 0x8000 plus an offset).
inline constexpr std::uint32_t kTrayCallbackMessage = 0x8052;
inline constexpr std::uint32_t kRunUiTasksMessage = 0x8053;
inline constexpr std::uint32_t kQuitConfirmedMessage = 0x8054;

}  // namespace orvanel::os
