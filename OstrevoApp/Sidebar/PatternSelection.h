#pragma once

#include "CoreClient/PinnedPattern.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// Which part of the traffic the sidebar points at: one pinned pattern, one pinned group, or everything.
// The sidebar writes it, the traffic list filters by it; the application makes one and hands it to both.
// Every assignment is published, also of the value already held. Main thread only.
class PatternSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showAllEntries READ showAllEntries WRITE setShowAllEntries NOTIFY showAllEntriesChanged)

public:
    explicit PatternSelection(QObject* parent = nullptr);

    const std::optional<PinnedPattern>& selectedPattern() const { return selectedPattern_; }
    void setSelectedPattern(const std::optional<PinnedPattern>& pattern);
    const std::optional<QSet<QString>>& selectedPinnedGroup() const { return selectedPinnedGroup_; }
    void setSelectedPinnedGroup(const std::optional<QSet<QString>>& group);
    bool showAllEntries() const { return showAllEntries_; }
    void setShowAllEntries(bool showAll);

signals:
    void selectedPatternChanged();
    void selectedPinnedGroupChanged();
    void showAllEntriesChanged(bool showAll);

private:
    std::optional<PinnedPattern> selectedPattern_;
    std::optional<QSet<QString>> selectedPinnedGroup_;
    bool showAllEntries_ = true;
};
