#pragma once

#include "Breakpoints/BreakpointRule.h"

#include <QWidget>

// One rule in a list: an enabled dot, the name, the stages it breaks on and its conditions in one line.
class BreakpointRuleRowView : public QWidget {
    Q_OBJECT

public:
    explicit BreakpointRuleRowView(const BreakpointRule& rule, QWidget* parent = nullptr);

    const BreakpointRule& rule() const { return rule_; }

private:
    BreakpointRule rule_;
};
