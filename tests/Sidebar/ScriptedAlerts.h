#pragma once

#include "Sidebar/SidebarAlerts.h"

#include <QStringList>

#include <deque>
#include <vector>

// Records every alert and answers with the next scripted button index (-1 when none is scripted).
class ScriptedAlerts final : public SidebarAlerts {
public:
    struct Shown {
        Style style;
        QString message;
        QString informativeText;
        QStringList buttons;
    };
    int run(Style style, const QString& message, const QString& informativeText,
            const QStringList& buttons) override {
        shown.push_back({style, message, informativeText, buttons});
        if (answers.empty()) {
            return -1;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<Shown> shown;
    std::deque<int> answers;
};
