#pragma once

#include "CoreClient/ProxyServiceTypes.h"
#include "Traffic/TrafficEntry.h"

#include <QString>
#include <optional>

class ProxyManager;

// What the inspector reads from the core: a full entry and its decoded response body. Called off the main
// thread; implementations must be safe there.
class InspectorCoreReader {
public:
    virtual ~InspectorCoreReader() = default;
    virtual std::optional<TrafficEntry> entryFromCore(const QString& id) const = 0;
    virtual std::optional<DecodedBody> decodeEntryBody(const QString& id) const = 0;
};

// The application's reader, over the proxy manager.
class ProxyManagerCoreReader : public InspectorCoreReader {
public:
    explicit ProxyManagerCoreReader(ProxyManager& proxy) : proxy_(proxy) {}
    std::optional<TrafficEntry> entryFromCore(const QString& id) const override;
    std::optional<DecodedBody> decodeEntryBody(const QString& id) const override;

private:
    ProxyManager& proxy_;
};
