#include "Sidebar/PatternSelection.h"

PatternSelection::PatternSelection(QObject* parent) : QObject(parent) {}

void PatternSelection::setSelectedPattern(const std::optional<PinnedPattern>& pattern) {
    selectedPattern_ = pattern;
    emit selectedPatternChanged();
}

void PatternSelection::setSelectedPinnedGroup(const std::optional<QSet<QString>>& group) {
    selectedPinnedGroup_ = group;
    emit selectedPinnedGroupChanged();
}

void PatternSelection::setShowAllEntries(bool showAll) {
    showAllEntries_ = showAll;
    emit showAllEntriesChanged(showAll);
}
