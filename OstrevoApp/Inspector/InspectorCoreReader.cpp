#include "Inspector/InspectorCoreReader.h"

#include "Session/ProxyManager.h"

std::optional<TrafficEntry> ProxyManagerCoreReader::entryFromCore(const QString& id) const {
    return proxy_.entryFromCore(id);
}

std::optional<DecodedBody> ProxyManagerCoreReader::decodeEntryBody(const QString& id) const {
    return proxy_.decodeEntryBody(id);
}
