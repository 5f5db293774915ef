#pragma once

#include "CoreClient/PinnedPattern.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The filter state handed to the core, so that later snapshots arrive already filtered. Written only; the
// field names are the JSON keys.
struct FilterPayload {
    bool show_all = true;
    std::optional<PinnedPattern> selected_pattern; // left out of the JSON when absent
    QString filter_type = QStringLiteral("all");   // "all", "rest_api", "graphql", "incomplete", "errors"
    QList<PinnedPattern> pinned_patterns;

    nlohmann::ordered_json toJson() const;
    // Compact UTF-8 text for ostrevo_set_filter_state.
    QByteArray toJsonBytes() const;
};
