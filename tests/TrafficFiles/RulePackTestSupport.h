#pragma once

// Doubles and sample rules shared by the rule-pack import, export and sheet tests.

#include "Platform/FileDialogs.h"
#include "Platform/Workspace.h"
#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackConsent.h"

#include "FakeFileDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace rulepack_test {

// Answers the confirmation as told: at once with `answer` (nothing = Cancel), or, when held, later through
// answerHeld().
class AnsweringConsent : public RulePackConsent {
public:
    std::optional<RulePackConsentAnswer> answer = RulePackConsentAnswer{};
    bool hold = false;
    std::vector<RulePackConsentRequest> requests;
    std::deque<std::function<void(std::optional<RulePackConsentAnswer>)>> held;

    void ask(const RulePackConsentRequest& request,
             std::function<void(std::optional<RulePackConsentAnswer>)> done) override {
        requests.push_back(request);
        if (hold) {
            held.push_back(std::move(done));
        } else {
            done(answer);
        }
    }
    void answerHeld(std::optional<RulePackConsentAnswer> given) {
        auto done = std::move(held.front());
        held.pop_front();
        done(given);
    }
};

class RecordingWorkspace : public Platform::Workspace {
public:
    QStringList installed;
    QStringList revealed;
    std::vector<QStringList> started; // program first, then its arguments

    std::optional<QString> findProgram(const QString& name) const override {
        if (!installed.contains(name)) {
            return std::nullopt;
        }
        return QStringLiteral("/usr/bin/") + name;
    }
    bool startProgram(const QString& program, const QStringList& arguments) override {
        started.push_back(QStringList{program} + arguments);
        return true;
    }
    void revealFile(const QString& path) override { revealed.append(path); }
};

// One rule of each kind, with the fields a receiver must get back unchanged.
QuenloftRulePack samplePack(const QString& tag);

} // namespace rulepack_test
