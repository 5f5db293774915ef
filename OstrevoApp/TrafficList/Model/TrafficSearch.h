#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>
#include <QStringList>

#include <vector>

// The traffic search: the text is split at white space into lower-cased tokens, and an entry matches when
// every token does. A token "key:value" looks for value in one field (m/method, s/status, h/host, u/url,
// p/path, a/app, t/text); any other token is looked for in all fields.

// Trimmed, split at every white-space character, empty pieces dropped, lower-cased. Empty for a blank text.
QStringList trafficSearchTokens(const QString& searchText);

// Tokens must already be lower-cased; no tokens match every entry.
bool entryMatchesSearchTokens(const TrafficHead& entry, const QStringList& tokens);

// The same test with the tokens taken apart once, for a pass over many entries.
class TrafficSearchQuery {
public:
    explicit TrafficSearchQuery(const QStringList& tokens);
    ~TrafficSearchQuery();
    bool isEmpty() const;
    bool matches(const TrafficHead& entry) const;

private:
    struct Token;
    std::vector<Token> tokens_;
};
