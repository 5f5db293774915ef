#include "Certificates/SslMitmRulesManager.h"

#include "CoreClient/CoreString.h"
#include "CoreClient/CoreWriteFailure.h"
#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

#include "ostrevo_core.h"

#include "rulematch/HostPattern.h"

#include <string>
#include <vector>

using nlohmann::json;
namespace rulematch = ostrevo::rulematch;

namespace {

struct Persisted {
    QString mode;
    QStringList patterns;
};

// Both members required, of their types; other members ignored.
std::optional<Persisted> decodePersisted(const QByteArray& text, bool convertSnakeCase) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const json object = convertSnakeCase ? Platform::Json::convertKeysToCamelCase(*parsed) : *parsed;
    auto mode = object.find("mode");
    auto patterns = object.find("patterns");
    if (mode == object.end() || !mode->is_string() || patterns == object.end() || !patterns->is_array()) {
        return std::nullopt;
    }
    Persisted out;
    out.mode = QString::fromStdString(mode->get<std::string>());
    for (const auto& p : *patterns) {
        if (!p.is_string()) {
            return std::nullopt;
        }
        out.patterns.append(QString::fromStdString(p.get<std::string>()));
    }
    return out;
}

} // namespace

QString SslMitmRulesManager::modeWireText(Mode mode) {
    return mode == Mode::allExceptPatterns ? QStringLiteral("all_except_patterns")
                                           : QStringLiteral("include_only");
}

std::optional<SslMitmRulesManager::Mode> SslMitmRulesManager::modeFromWireText(const QString& text) {
    if (text == QLatin1String("include_only")) {
        return Mode::includeOnly;
    }
    if (text == QLatin1String("all_except_patterns")) {
        return Mode::allExceptPatterns;
    }
    return std::nullopt;
}

SslMitmRulesManager::SslMitmRulesManager(Platform::UserDefaults& settings) : settings_(settings) {
    connect(this, &SslMitmRulesManager::modeChanged, this, &HostInterception::interceptionChanged);
    connect(this, &SslMitmRulesManager::patternsChanged, this, &HostInterception::interceptionChanged);
}

void SslMitmRulesManager::assignMode(Mode mode) {
    emit aboutToChange();
    mode_ = mode;
    emit modeChanged();
}

void SslMitmRulesManager::assignPatterns(QStringList patterns) {
    emit aboutToChange();
    patterns_ = std::move(patterns);
    emit patternsChanged();
}

void SslMitmRulesManager::setMode(Mode mode) {
    assignMode(mode);
}
void SslMitmRulesManager::setPatterns(const QStringList& patterns) {
    assignPatterns(patterns);
}

QString SslMitmRulesManager::normalize(const QString& text) {
    return text.trimmed().toLower();
}

// The engine's own host test. Texts are normalised here first: the engine folds ASCII letters only, the
// application folds every letter.
bool SslMitmRulesManager::hostMatchesPattern(const QString& host, const QString& pattern) {
    return rulematch::hostMatchesPattern(normalize(host).toStdString(), normalize(pattern).toStdString());
}

bool SslMitmRulesManager::isSslMitmEnabled(const QString& host) const {
    std::vector<std::string> patterns;
    patterns.reserve(static_cast<std::size_t>(patterns_.size()));
    for (const auto& pattern : patterns_) {
        patterns.push_back(normalize(pattern).toStdString());
    }
    const auto mode = mode_ == Mode::includeOnly ? rulematch::InterceptionMode::IncludeOnly
                                                 : rulematch::InterceptionMode::AllExceptPatterns;
    return rulematch::shouldIntercept(mode, patterns, normalize(host).toStdString());
}

bool SslMitmRulesManager::hasExactPattern(const QString& host) const {
    const QString h = normalize(host);
    for (const auto& pattern : patterns_) {
        if (normalize(pattern) == h) {
            return true;
        }
    }
    return false;
}

void SslMitmRulesManager::addPattern(const QString& pattern) {
    const QString trimmed = pattern.trimmed();
    if (trimmed.isEmpty() || patterns_.contains(trimmed)) {
        return;
    }
    QStringList next = patterns_;
    next.append(trimmed);
    assignPatterns(std::move(next));
    persistToDisk();
}

void SslMitmRulesManager::removePatterns(const QSet<int>& positions) {
    QStringList kept;
    for (int i = 0; i < patterns_.size(); ++i) {
        if (!positions.contains(i)) {
            kept.append(patterns_.at(i));
        }
    }
    assignPatterns(std::move(kept));
    persistToDisk();
}

void SslMitmRulesManager::removePattern(const QString& pattern) {
    const qsizetype index = patterns_.indexOf(pattern);
    if (index < 0) {
        return;
    }
    QStringList next = patterns_;
    next.removeAt(index);
    assignPatterns(std::move(next));
    persistToDisk();
}

void SslMitmRulesManager::removeAllPatterns() {
    if (patterns_.isEmpty()) {
        return;
    }
    assignPatterns({});
    persistToDisk();
}

void SslMitmRulesManager::enableSslForHost(const QString& host) {
    const QString h = normalize(host);
    if (h.isEmpty()) {
        return;
    }
    if (mode_ != Mode::includeOnly) {
        // In the exclusion mode a host is decrypted once no entry names it; the user's other exclusions stay.
        removePatternsMatchingHost(h);
        persistToDisk();
        return;
    }
    if (!isSslMitmEnabled(h)) {
        QStringList next = patterns_;
        next.append(h);
        assignPatterns(std::move(next));
        persistToDisk();
    }
}

void SslMitmRulesManager::disableSslForHost(const QString& host) {
    const QString h = normalize(host);
    if (h.isEmpty()) {
        return;
    }
    if (mode_ == Mode::includeOnly) {
        removePatternsMatchingHost(h);
    } else {
        // In the exclusion mode a host is tunnelled once an entry names it.
        bool covered = false;
        for (const auto& pattern : patterns_) {
            if (hostMatchesPattern(h, pattern)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            QStringList next = patterns_;
            next.append(h);
            assignPatterns(std::move(next));
        }
    }
    persistToDisk();
}

void SslMitmRulesManager::removePatternsMatchingHost(const QString& normalizedHost) {
    QStringList kept;
    for (const auto& pattern : patterns_) {
        if (normalize(pattern) != normalizedHost) {
            kept.append(pattern);
        }
    }
    if (kept.size() != patterns_.size()) {
        assignPatterns(std::move(kept));
    }
}

void SslMitmRulesManager::persistToDisk() {
    syncRulesToCore();
}

namespace {

// The engine's answer to the rules; -1 when they could not be encoded.
int32_t pushRules(SslMitmRulesManager::Mode mode, const QStringList& patterns) {
    json payload = json::object();
    payload["mode"] = SslMitmRulesManager::modeWireText(mode).toStdString();
    json list = json::array();
    for (const auto& p : patterns) {
        list.push_back(p.toStdString());
    }
    payload["patterns"] = std::move(list);
    std::string text;
    try {
        text = Platform::Json::dump(payload);
    } catch (const json::exception&) {
        return -1;
    }
    return CoreWriteFailure::check(ostrevo_set_ssl_mitm_rules(text.c_str()),
                                   QStringLiteral("ssl_mitm_rules.json"));
}

} // namespace

bool SslMitmRulesManager::syncRulesToCore() {
    const int32_t result = pushRules(mode_, patterns_);
    if (result == 0) {
        stored_ = Stored{mode_, patterns_};
        setPushError({});
        return true;
    }
    if (result == OSTREVO_ERR_IO && stored_) {
        // The engine took the rules but its file did not: the list and the engine go back to the stored
        // rules, which the next launch reads.
        const Stored stored = *stored_;
        if (mode_ != stored.mode) {
            assignMode(stored.mode);
        }
        if (patterns_ != stored.patterns) {
            assignPatterns(stored.patterns);
        }
        pushRules(stored.mode, stored.patterns);
        emit aboutToChange();
        setPushError({});
        return false;
    }
    // The core is the authority: show what it holds. When even that fails, the list on screen is not what
    // the proxy enforces, and the user must be told.
    if (readRulesFromCore()) {
        setPushError({});
    } else {
        setPushError(QString::fromLatin1(rulesNotAppliedMessage));
    }
    return false;
}

void SslMitmRulesManager::setPushError(const QString& error) {
    if (pushError_ == error) {
        return;
    }
    pushError_ = error;
    emit pushErrorChanged();
}

void SslMitmRulesManager::pullRulesFromCore() {
    readRulesFromCore();
}

bool SslMitmRulesManager::readRulesFromCore() {
    const auto text = takeCoreString(ostrevo_get_ssl_mitm_rules());
    if (!text) {
        return false;
    }
    auto decoded = decodePersisted(*text, true);
    if (!decoded) {
        return false;
    }
    auto mode = modeFromWireText(decoded->mode);
    if (!mode) {
        return false;
    }
    assignMode(*mode);
    assignPatterns(decoded->patterns);
    // What the engine holds after reading its file, or after refusing a change.
    stored_ = Stored{*mode, decoded->patterns};
    emit aboutToChange();
    return true;
}

void SslMitmRulesManager::migrateLegacySslRules() {
    auto& defaults = settings_;
    const QString v2Key = QString::fromLatin1(legacyUserDefaultsKey);
    const QString v1Key = QString::fromLatin1(legacyV1Key);
    if (!patterns_.isEmpty() || mode_ != Mode::includeOnly) {
        defaults.remove(v2Key);
        defaults.remove(v1Key);
        return;
    }
    std::optional<Persisted> decoded;
    const QByteArray v2 = defaults.data(v2Key);
    if (!v2.isEmpty()) {
        decoded = decodePersisted(v2, false);
    }
    if (!decoded) {
        const QByteArray v1 = defaults.data(v1Key);
        if (v1.isEmpty()) {
            return;
        }
        decoded = decodePersisted(v1, false);
        if (!decoded) {
            return;
        }
    }
    auto mode = modeFromWireText(decoded->mode);
    if (!mode) {
        return;
    }
    assignMode(*mode);
    assignPatterns(decoded->patterns);
    defaults.remove(v2Key);
    defaults.remove(v1Key);
    syncRulesToCore();
    emit aboutToChange();
}

const QSet<QString>& SslMitmRulesManager::deprecatedStreamingPatterns() {
    static const QSet<QString> patterns = {
        QStringLiteral("*netflix.com"), QStringLiteral("*netflix.net"),    QStringLiteral("*nflxvideo.net"),
        QStringLiteral("*nflximg.net"), QStringLiteral("*nflximg.com"),    QStringLiteral("*nflxext.com"),
        QStringLiteral("*nflxso.net"),  QStringLiteral("*nflxsearch.net"),
    };
    return patterns;
}

void SslMitmRulesManager::stripDeprecatedStreamingPatterns() {
    auto& defaults = settings_;
    const QString flagKey = QString::fromLatin1(didStripDeprecatedStreamingPatternsKey);
    if (defaults.boolValue(flagKey)) {
        return;
    }
    const Mode previousMode = mode_;
    const QStringList previousPatterns = patterns_;
    QStringList kept;
    for (const auto& pattern : patterns_) {
        if (!deprecatedStreamingPatterns().contains(normalize(pattern))) {
            kept.append(pattern);
        }
    }
    if (kept.size() != patterns_.size()) {
        assignPatterns(std::move(kept));
    }
    // An exclusion list left empty would decrypt everything; fall back to intercepting nothing.
    if (mode_ == Mode::allExceptPatterns && patterns_.isEmpty()) {
        assignMode(Mode::includeOnly);
    }
    defaults.setValue(flagKey, true);
    if (mode_ != previousMode || patterns_ != previousPatterns) {
        syncRulesToCore();
        emit aboutToChange();
    }
}
