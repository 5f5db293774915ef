// The engine's auxiliary services: VPN check, network conditions, body decoding, the saved-request store.
#include "engine/Engine.h"

#include "base/Limits.h"
#include "base/Log.h"
#include "engine/EngineState.h"
#include "server/ProxyServer.h"

#include "codec/BodyCodec.h"
#include "tls/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <mutex>

namespace ostrevo::core {

using json = nlohmann::json;

std::string Engine::checkVpn() const {
    ifaddrs* list = nullptr;
    std::vector<std::string> names;
    if (getifaddrs(&list) == 0) {
        for (auto* i = list; i; i = i->ifa_next) {
            if (!i->ifa_name || !(i->ifa_flags & IFF_UP))
                continue;
            const std::string_view name = i->ifa_name;
            const bool named = name.starts_with("tun") || name.starts_with("tap") || name.starts_with("wg") ||
                               name.starts_with("ppp") || name.starts_with("ipsec") ||
                               name.starts_with("vti");
            const bool p2p = (i->ifa_flags & IFF_POINTOPOINT) && !(i->ifa_flags & IFF_LOOPBACK);
            if (named || p2p)
                names.emplace_back(name);
        }
        freeifaddrs(list);
    }
    if (names.empty())
        return R"({"is_active":false})";
    std::sort(names.begin(), names.end());
    const std::string& name = names.front();
    std::string type = "Point-to-point";
    if (name.starts_with("wg"))
        type = "WireGuard";
    else if (name.starts_with("tun"))
        type = "TUN";
    else if (name.starts_with("tap"))
        type = "TAP";
    else if (name.starts_with("ppp"))
        type = "PPP";
    else if (name.starts_with("ipsec") || name.starts_with("vti"))
        type = "IPsec";
    nlohmann::ordered_json j;
    j["is_active"] = true;
    j["vpn_type"] = type;
    j["interface"] = name;
    j["warning"] = "The VPN interface " + name +
                   " is active. Apps whose traffic goes through the VPN may bypass the proxy.";
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::uint64_t Engine::networkLatencyMs() const {
    return state_->rules->compiled.current()->latencyMs;
}

void Engine::setNetworkLatencyMs(std::uint64_t ms) {
    auto& r = *state_->rules;
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) { c.latencyMs = std::min(ms, limits::kMaxLatencyMs); });
}

std::uint64_t Engine::bodyFileLimit() const {
    return state_->spill.fileLimit();
}

void Engine::setBodyFileLimit(std::uint64_t bytes) {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleMutex);
    s.bodyFileLimit = bytes ? std::optional(bytes) : std::nullopt;
    if (bytes)
        s.spill.setFileLimit(bytes);
    else if (s.server && s.server->running())
        s.spill.setFileLimit(BodySpill::defaultFileLimit(s.resolveDataDir()));
}

std::optional<std::string> Engine::takeBodyFileNotice() {
    return state_->spill.takeLimitNotice();
}

std::uint64_t Engine::packetLossPercent() const {
    return state_->rules->compiled.current()->lossPercent;
}

void Engine::setPacketLossPercent(std::uint64_t percent) {
    auto& r = *state_->rules;
    std::lock_guard lock(r.mutex);
    r.compiled.update(
        [&](rules::CompiledRules& c) { c.lossPercent = std::min(percent, limits::kMaxPacketLossPercent); });
}

std::optional<std::string> Engine::decodeEntryBody(std::string_view id) const {
    state_->recorder.flush();
    auto entry = state_->store.find(id);
    if (!entry || !entry->hasResponse())
        return std::nullopt;
    // Response headers are kept only in the cached JSON.
    std::string scratch;
    const auto parsed = json::parse(entry->snapshotJson(scratch), nullptr, false);
    codec::HeaderList headers;
    if (!parsed.is_discarded())
        for (const auto& [name, value] : parsed["response"]["headers"].items())
            headers.emplace_back(name, value.get<std::string>());
    const BodyRef responseBody = entry->responseBody();
    const std::string_view body = responseBody.bytes;
    const int statusCode = entry->statusCode;
    const auto decoded = codec::decodeResponseBody(statusCode, headers, body);
    nlohmann::ordered_json j;
    j["label"] = decoded.label;
    j["text"] = decoded.text;
    j["is_json"] = decoded.isJson;
    j["is_binary"] = decoded.isBinary;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {
constexpr const char* kSavedRequestsFile = "api_client_saved_requests.json";
std::mutex savedRequestsMutex;
} // namespace

std::optional<std::string> Engine::loadSavedRequests() const {
    std::lock_guard lock(savedRequestsMutex);
    const auto path = state_->resolveDataDir() / kSavedRequestsFile;
    bool missing = false;
    auto text = readWholeFile(path, &missing);
    if (!text) {
        if (missing)
            return std::string("[]");
        log::info("Store", "could not read " + path.string());
        renameAsideCorrupt(path);
        return std::nullopt;
    }
    const auto parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        // Kept aside so a damaged store can be recovered by hand; the app starts a fresh one.
        log::info("Store", "saved requests are unreadable; moved aside: " + path.string());
        renameAsideCorrupt(path);
        return std::nullopt;
    }
    return text;
}

std::int32_t Engine::saveSavedRequests(const char* text) {
    if (!text)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    const auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return OSTREVO_ERR_INVALID_ARGUMENT;
    for (const auto& element : parsed) {
        if (!element.is_object())
            return OSTREVO_ERR_INVALID_ARGUMENT;
    }
    std::lock_guard lock(savedRequestsMutex);
    const auto dir = state_->resolveDataDir();
    createDataDirectory(dir);
    std::string error;
    if (!writeFileAtomically(dir / kSavedRequestsFile, text, 0600, &error)) {
        log::info("Store", "could not write saved requests: " + error);
        return OSTREVO_ERR_IO;
    }
    return OSTREVO_OK;
}

} // namespace ostrevo::core
