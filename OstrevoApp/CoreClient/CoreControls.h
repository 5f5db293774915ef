#pragma once

#include <QtGlobal>

struct FilterPayload;

// The two small core calls the traffic list and the toolbar make: the port the proxy listens on, and the
// list filter the core applies to later snapshots. Main thread; neither call blocks on traffic.
class CoreControls {
public:
    virtual ~CoreControls() = default;

    virtual quint16 listeningPort() const;
    // False (nothing sent) when the payload cannot be encoded.
    virtual bool pushFilterState(const FilterPayload& payload);
};
