// The engine's own HTTP/1.1 client for resending a request as the app hands it over (replay, composer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ostrevo::core {

struct UpstreamProxyConfig;

// Prepares the client TLS context and the I/O thread. Idempotent; 0 (OSTREVO_OK) when ready, the TLS status
// code when no TLS context can be made.
std::int32_t initRequestExecutor();
// Lets the I/O thread and the context go and forgets the trust handed in: the next initRequestExecutor starts
// afresh from the environment. At exit, and for tests that run many cases in one process.
void releaseRequestExecutor();

// Replaces the client TLS context by one trusting extraCaPem besides the system store (tests use a CA of
// their own; an empty text trusts the system store and OSTREVO_EXTRA_CA_FILE only). Same status as above.
std::int32_t resetRequestExecutorTls(const std::string& extraCaPem);

// The user's own trust anchors (PEM, possibly empty), trusted besides the above from now on; the context is
// made again at once when the executor is ready. Same status as above.
std::int32_t setRequestExecutorTrust(const std::string& userPem);

// Runs one exchange and blocks until it ends, bounded by timeoutSeconds (clamped to 1..86400, whole
// exchange). Returns the HttpResponse JSON, or {"error":"..."} with the texts the app classifies. Never goes
// through the engine's own listener; goes through `upstream` when given and the host is not bypassed.
std::string executeRequestJson(std::string_view requestJson, std::uint64_t timeoutSeconds);
std::string executeRequestJson(std::string_view requestJson, std::uint64_t timeoutSeconds,
                               std::shared_ptr<const UpstreamProxyConfig> upstream);

} // namespace ostrevo::core
