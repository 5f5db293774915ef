#include "Inspector/InspectorCoreReader.h"

#include "Session/ProxyManager.h"

std::function<std::optional<TrafficEntry>()> ProxyManagerCoreReader::entryRead(const QString& id) const {
    return entries_.readLater(id);
}

std::optional<DecodedBody> ProxyManagerCoreReader::decodeEntryBody(const QString& id) const {
    return entries_.decodeLater(id)();
}
