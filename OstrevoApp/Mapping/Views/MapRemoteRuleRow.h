#pragma once

#include "Mapping/MapRemoteRule.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

// One Map Remote rule in the list: a status dot, the source pattern, the destination and a switch.
class MapRemoteRuleRow : public QWidget {
    Q_OBJECT

public:
    MapRemoteRuleRow(const MapRemoteRule& rule, std::function<void()> onToggle, QWidget* parent = nullptr);

    const MapRemoteRule& rule() const { return rule_; }
    QString sourceText() const;      // the pattern, or "(no pattern)"
    QString destinationText() const; // "https://host:443"
    QAbstractButton* enabledSwitch() const { return switch_; }

private:
    MapRemoteRule rule_;
    QAbstractButton* switch_ = nullptr;
};
