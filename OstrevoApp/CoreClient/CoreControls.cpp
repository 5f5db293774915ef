#include "CoreClient/CoreControls.h"

#include "CoreClient/FilterPayload.h"

#include "ostrevo_core.h"

quint16 CoreControls::listeningPort() const {
    return ostrevo_get_port();
}

bool CoreControls::pushFilterState(const FilterPayload& payload) {
    QByteArray text;
    try {
        text = payload.toJsonBytes();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    ostrevo_set_filter_state(text.constData());
    return true;
}
