// Every bound the engine enforces, in one place so tests can refer to them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ostrevo::core::limits {

inline constexpr std::size_t kHeadBytes = 64 * 1024;
inline constexpr std::size_t kBufferedBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kCapturedBodyBytes = 16 * 1024 * 1024;
// A body relayed past this many bytes moves through a buffer of this size: fewer, larger reads and writes.
inline constexpr std::size_t kRelayBufferBytes = 1024 * 1024;
// Read buffers start at this size: a head and a small body arrive in one read, not in 512-byte pieces.
inline constexpr std::size_t kReadBufferBytes = 16 * 1024;
// A Map Local file larger than this is not served (the rule's inline body is used instead).
inline constexpr std::size_t kMapLocalFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kDecompressedBytes = 100 * 1024 * 1024;

inline constexpr std::chrono::seconds kClientHeadTimeout{30};
inline constexpr std::chrono::seconds kClientIdleTimeout{75};
inline constexpr std::chrono::seconds kUpstreamConnectTimeout{15};
inline constexpr std::chrono::seconds kTlsHandshakeTimeout{15};
inline constexpr std::chrono::seconds kUpstreamResponseTimeout{120};
inline constexpr std::chrono::seconds kBodyIdleTimeout{120};
// After an answer that ends a connection the client may still be sending: what it sends is read and dropped
// for at most this long, until it closes its end.
inline constexpr std::chrono::seconds kLingerTime{5};

// Idle origin connections kept per origin (over every I/O thread), each closed once its origin closes it or
// after this long unused.
inline constexpr std::size_t kIdleUpstreamPerOrigin = 64;
inline constexpr std::chrono::seconds kIdleUpstreamTimeout{60};
// An intercepted tunnel whose client has said nothing this long is dialled at once: a server that greets
// first gets to speak, while a client that speaks at once opens only the connections its exchanges use.
inline constexpr std::chrono::milliseconds kSilentClientDial{200};

// Script hooks run on threads of their own, so a slow hook holds only its own exchange; beyond this many
// at once an exchange waits (suspended) for a free thread.
inline constexpr std::size_t kHookThreads = 64;

inline constexpr std::size_t kLeafCacheHosts = 1024;
inline constexpr std::size_t kWebSocketFramesKept = 5000;
inline constexpr std::size_t kWebSocketPayloadText = 64 * 1024;
// Kept payload text per WebSocket connection: 5,000 frames of 64 KiB each would hold hundreds of MiB.
inline constexpr std::size_t kWebSocketTextBudget = 8 * 1024 * 1024;

inline constexpr std::size_t kExecutorRequestBodyBytes = 10485760;
inline constexpr std::size_t kExecutorResponseBodyBytes = 268435456;

// A clear gives malloc's free memory back to the system only when it dropped at least this much: trimming
// walks every arena under its lock and makes the next entries fault their pages in anew, which halves
// throughput for seconds; smaller amounts are simply reused by the entries that follow.
inline constexpr std::size_t kTrimAfterClearBytes = 512 * 1024 * 1024;
inline constexpr std::uint64_t kMaxLatencyMs = 60000;
inline constexpr std::uint64_t kMaxPacketLossPercent = 100;

inline constexpr std::chrono::milliseconds kPushInterval{100};
// A push that would only show requests still waiting for their responses waits up to this long for them: a
// quick exchange then costs the app one update instead of two, and a slow one shows its request no later
// than a push interval after it came.
inline constexpr std::chrono::milliseconds kUnfinishedPushHold{100};
// The push a filter change schedules waits this long for the listener's own read of the list, which stands
// for it: at a million entries a whole list built beside that read would double what the change costs.
inline constexpr std::chrono::milliseconds kFilterReadGrace{250};
// Building and delivering a push may take a twentieth of one core; a larger store waits longer between
// pushes. Most of a large push is the callback copying the list, which the engine cannot make cheaper.
inline constexpr unsigned kPushCostShare = 20;
// The push buffer is kept while the list is at rest up to this size; a larger one goes back to the system.
inline constexpr std::size_t kPushBufferKeptAtRest = 8 * 1024 * 1024;

} // namespace ostrevo::core::limits
