#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a rule-pack import is about to replace, shown to the user before anything changes.
struct RulePackConsentRequest {
    struct RuleSetCount {
        QString ruleSet; // "Map Remote", "Rewrite", ...
        qsizetype current = 0;
        qsizetype incoming = 0;
    };
    QList<RuleSetCount> counts; // the six rule sets, in the order they are replaced
    QStringList scriptNames;
    QStringList mapRemoteDestinations; // "source → scheme://host[:port]"
    QStringList localFilePaths;        // files Map Local rules of the pack would serve
    QStringList unknownKinds;          // lists of rule kinds this version does not know, left out
};

// The user's choices. Both start off: a pack's scripts would run on every request, and its local paths
// would read the receiver's files.
struct RulePackConsentAnswer {
    bool enableScripts = false;
    bool serveLocalFiles = false;
};

// Asks the user whether a pack may replace the rules. Tests answer it themselves.
class RulePackConsent {
public:
    virtual ~RulePackConsent() = default;
    // done gets the choices, or nothing when the user cancelled; it may come later, on the main thread.
    virtual void ask(const RulePackConsentRequest& request,
                     std::function<void(std::optional<RulePackConsentAnswer>)> done) = 0;
};
