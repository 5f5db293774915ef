#pragma once

#include "Sidebar/AppGroupFilter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The filter settings the traffic window's views share: the kind of exchange shown and the picked app group.
// It only stores and publishes them; the traffic list applies them.
class FilterManager : public QObject {
    Q_OBJECT

public:
    enum class FilterType { all, restAPI, graphQL, incomplete, errors };
    Q_ENUM(FilterType)

    FilterManager() = default;

    // Main thread. Every assignment is published, also of the value already held.
    FilterType filterType() const { return filterType_; }
    void setFilterType(FilterType type);
    const std::optional<AppGroupFilter>& appGroupFilter() const { return appGroupFilter_; }
    void setAppGroupFilter(const std::optional<AppGroupFilter>& filter);

    // In the order the toolbar lists them.
    static QList<FilterType> allFilterTypes();
    // The title shown to the user ("REST API").
    static QString rawValue(FilterType type);
    // Exact match of a title; nothing for any other text.
    static std::optional<FilterType> filterTypeFromRawValue(const QString& text);
    // The name the core's filter state uses ("rest_api").
    static QString wireName(FilterType type);

signals:
    void filterTypeChanged(FilterManager::FilterType type);
    void appGroupFilterChanged();

private:
    FilterType filterType_ = FilterType::all;
    std::optional<AppGroupFilter> appGroupFilter_;

    friend class FilterManagerTestAccess;
};

size_t qHash(FilterManager::FilterType type, size_t seed = 0);
