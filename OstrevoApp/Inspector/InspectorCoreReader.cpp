#include "Inspector/InspectorCoreReader.h"

#include "Session/ProxyManager.h"
#include "Traffic/EntryReader.h"

std::optional<TrafficEntry> ProxyManagerCoreReader::entryFromCore(const QString& id) const {
    return EntryReader::readNow(id);
}

std::optional<DecodedBody> ProxyManagerCoreReader::decodeEntryBody(const QString& id) const {
    return proxy_.decodeEntryBody(id);
}
