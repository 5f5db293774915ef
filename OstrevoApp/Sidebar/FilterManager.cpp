#include "Sidebar/FilterManager.h"

#include <QHashFunctions>

void FilterManager::setFilterType(FilterType type) {
    filterType_ = type;
    emit filterTypeChanged(type);
}

void FilterManager::setAppGroupFilter(const std::optional<AppGroupFilter>& filter) {
    appGroupFilter_ = filter;
    emit appGroupFilterChanged();
}

QList<FilterManager::FilterType> FilterManager::allFilterTypes() {
    return {FilterType::all, FilterType::restAPI, FilterType::graphQL, FilterType::incomplete,
            FilterType::errors};
}

QString FilterManager::rawValue(FilterType type) {
    switch (type) {
    case FilterType::all:
        return QStringLiteral("All");
    case FilterType::restAPI:
        return QStringLiteral("REST API");
    case FilterType::graphQL:
        return QStringLiteral("GraphQL");
    case FilterType::incomplete:
        return QStringLiteral("Incomplete");
    case FilterType::errors:
        return QStringLiteral("Errors");
    }
    return QStringLiteral("All");
}

std::optional<FilterManager::FilterType> FilterManager::filterTypeFromRawValue(const QString& text) {
    for (FilterType type : allFilterTypes()) {
        if (rawValue(type) == text) {
            return type;
        }
    }
    return std::nullopt;
}

QString FilterManager::wireName(FilterType type) {
    switch (type) {
    case FilterType::all:
        return QStringLiteral("all");
    case FilterType::restAPI:
        return QStringLiteral("rest_api");
    case FilterType::graphQL:
        return QStringLiteral("graphql");
    case FilterType::incomplete:
        return QStringLiteral("incomplete");
    case FilterType::errors:
        return QStringLiteral("errors");
    }
    return QStringLiteral("all");
}

size_t qHash(FilterManager::FilterType type, size_t seed) {
    return qHash(FilterManager::rawValue(type), seed);
}
