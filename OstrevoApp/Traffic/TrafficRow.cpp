#include "Traffic/TrafficRow.h"

#include "Traffic/TrafficRowHeaders.h"
#include "ostrevo_core.h"

namespace {

HeaderMap rowKeptHeaders(const HeaderMap& headers, bool (*keeps)(QStringView)) {
    HeaderMap kept;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (keeps(it.key())) {
            kept.insert(it.key(), it.value());
        }
    }
    return kept;
}

void keepRowFieldsOnly(TrafficHead& head) {
    head.request.headers = rowKeptHeaders(head.request.headers, &TrafficRowHeaders::keepsRequestHeader);
    head.request.body.clear();
    if (head.response) {
        head.response->headers =
            rowKeptHeaders(head.response->headers, &TrafficRowHeaders::keepsResponseHeader);
        head.response->body.clear();
    }
}

} // namespace

TrafficRow::TrafficRow(const TrafficEntry& entry) : TrafficHead(entry) {
    keepRowFieldsOnly(*this);
}

TrafficRow::TrafficRow(TrafficEntry&& entry) : TrafficHead(std::move(entry)) {
    keepRowFieldsOnly(*this);
}

TrafficRow TrafficRow::ofKeptHead(TrafficHead&& head) {
    TrafficRow row;
    static_cast<TrafficHead&>(row) = std::move(head);
    row.request.body.clear();
    if (row.response) {
        row.response->body.clear();
    }
    return row;
}

quint64 TrafficRow::versionKeyOf(QByteArrayView json) {
    return ostrevo_row_key(reinterpret_cast<const uint8_t*>(json.data()), static_cast<size_t>(json.size()));
}

TrafficRow TrafficRow::merged(const TrafficRow& incoming) const {
    if (id != incoming.id) {
        return incoming;
    }
    TrafficRow result = incoming;
    if (!incoming.response) {
        result.response = response;
    } else if (response && response->statusCode == incoming.response->statusCode &&
               incoming.response->statusText.trimmed().isEmpty() &&
               !response->statusText.trimmed().isEmpty()) {
        result.response->statusText = response->statusText;
    }
    result.mapLocal = mapLocal || incoming.mapLocal;
    result.isWebSocket = isWebSocket || incoming.isWebSocket;
    result.breakpointUserAbort = breakpointUserAbort || incoming.breakpointUserAbort;
    return result;
}

bool TrafficRow::mergeKeeps(const TrafficRow& incoming) const {
    if (id != incoming.id) {
        return false;
    }
    if (!incoming.response) {
        if (response) {
            return true;
        }
    } else if (response && response->statusCode == incoming.response->statusCode &&
               incoming.response->statusText.trimmed().isEmpty() &&
               !response->statusText.trimmed().isEmpty()) {
        return true;
    }
    return (mapLocal && !incoming.mapLocal) || (isWebSocket && !incoming.isWebSocket) ||
           (breakpointUserAbort && !incoming.breakpointUserAbort);
}
