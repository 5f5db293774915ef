#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QWidget>

class QLabel;
class PillButton;

// The top of a rail panel: the title, "N rule(s), M active", "Enable All"/"Disable All" and the add button.
// Counts and the toggle-all button show only while there is a rule.
class RailPanelHeader : public QWidget {
    Q_OBJECT

public:
    struct Looks {
        QString title;
        QString addText = QStringLiteral("Add Rule");
        QString addToolTip;
        PillButtonStyle plainStyle = PillButtonStyle::rules(PillButtonStyle::Role::plain);
        PillButtonStyle accentStyle = PillButtonStyle::rules(PillButtonStyle::Role::accent);
        int spacing = 8;
    };

    explicit RailPanelHeader(const Looks& looks, QWidget* parent = nullptr);

    // "1 rule, 1 active", "3 rules, 2 active": only the rule count takes a plural.
    static QString countsText(qsizetype ruleCount, qsizetype activeCount);

    void setCounts(qsizetype ruleCount, qsizetype activeCount);
    bool allEnabled() const { return allEnabled_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* countsLabel() const { return counts_; }
    PillButton* toggleAllButton() const { return toggleAll_; }
    PillButton* addButton() const { return add_; }

signals:
    // With the value every rule should take: false when all were enabled as the header was drawn.
    void setAllEnabledRequested(bool enabled);
    void addRequested();

private:
    QLabel* title_;
    QLabel* counts_;
    PillButton* toggleAll_;
    PillButton* add_;
    bool allEnabled_ = false;
};
