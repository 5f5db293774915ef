#pragma once

#include "CoreClient/ProxyServiceTypes.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntry.h"

#include <QString>
#include <functional>
#include <optional>

class ProxyManager;

// What the inspector reads from the core: a full entry and its decoded response body. entryRead is asked on
// the main thread and the read it gives runs off it; decodeEntryBody is called off the main thread.
class InspectorCoreReader {
public:
    virtual ~InspectorCoreReader() = default;
    virtual std::function<std::optional<TrafficEntry>()> entryRead(const QString& id) const = 0;
    virtual std::optional<DecodedBody> decodeEntryBody(const QString& id) const = 0;
};

// The application's reader, over the proxy manager; entries are read from the core's copies.
class ProxyManagerCoreReader : public InspectorCoreReader {
public:
    ProxyManagerCoreReader(ProxyManager& proxy, Platform::Scheduler& scheduler)
        : proxy_(proxy), entries_(scheduler) {}
    std::function<std::optional<TrafficEntry>()> entryRead(const QString& id) const override;
    std::optional<DecodedBody> decodeEntryBody(const QString& id) const override;

private:
    ProxyManager& proxy_;
    EntryReader entries_;
};
