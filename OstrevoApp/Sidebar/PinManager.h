#pragma once

#include "CoreClient/PinnedPattern.h"
#include "Platform/UserDefaults.h"
#include "Traffic/TrafficEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Keeper of the pinned patterns: the core creates and forgets them, this list mirrors them for the views and
// is stored in the user defaults, and the stored list is replayed into the core once per run.
class PinManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* patternsStorageKey = "com.ostrevo.pinnedPatterns";

    // Made on the main thread; loads the stored list and restores it in the core.
    explicit PinManager(Platform::UserDefaults& settings);

    // Main thread; in the order of pinning.
    const QList<PinnedPattern>& pinnedPatterns() const { return pinnedPatterns_; }

    // Asks the core for a new pattern. True when the core made one; the list shows it only after the main
    // queue has run the posted change, also when called on the main thread.
    bool pin(const QString& name, const QString& domain,
             const std::optional<QString>& pathPrefix = std::nullopt);
    // True when the core forgot the pattern; the list drops it on a later turn of the main queue.
    bool unpin(const QString& id);
    // Patterns whose domain is exactly the entry's host (no case folding, no port handling).
    QList<PinnedPattern> patternsForDomain(const TrafficHead& entry) const;

signals:
    void pinnedPatternsChanged();

private:
    void loadPatterns();
    void restorePatternsInCore();
    void savePatterns();

    Platform::UserDefaults& settings_;
    QList<PinnedPattern> pinnedPatterns_;

    friend class PinManagerTestAccess;
};
