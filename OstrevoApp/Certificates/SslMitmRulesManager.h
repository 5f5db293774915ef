#pragma once

#include "Platform/UserDefaults.h"
#include "Traffic/HostInterception.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Which HTTPS hosts the proxy decrypts: a mode and an ordered list of host patterns, kept in step with the
// core, which owns the rules file. Main thread only.
class SslMitmRulesManager final : public HostInterception {
    Q_OBJECT
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(QStringList patterns READ patterns WRITE setPatterns NOTIFY patternsChanged)
    Q_PROPERTY(QString pushError READ pushError NOTIFY pushErrorChanged)

public:
    enum class Mode { includeOnly, allExceptPatterns };
    static constexpr Mode allModes[] = {Mode::includeOnly, Mode::allExceptPatterns};
    static QString modeWireText(Mode mode); // "include_only" / "all_except_patterns"
    static std::optional<Mode> modeFromWireText(const QString& text);

    static constexpr const char* legacyUserDefaultsKey = "com.ostrevo.sslMitmRules.v2";
    static constexpr const char* legacyV1Key = "com.ostrevo.sslMitmRules.v1";
    static constexpr const char* didStripDeprecatedStreamingPatternsKey =
        "com.ostrevo.sslMitm.didStripDeprecatedStreamingPatterns.v1";
    static constexpr const char* rulesNotAppliedMessage = "Interception rules were not applied by the proxy.";

    explicit SslMitmRulesManager(Platform::UserDefaults& settings);

    Mode mode() const { return mode_; }
    QString modeText() const { return modeWireText(mode_); }
    const QStringList& patterns() const { return patterns_; }
    // Direct writes change the local copy only; callers push with persistToDisk() afterwards.
    void setMode(Mode mode);
    void setPatterns(const QStringList& patterns);
    // Set while the core holds other rules than the ones shown (it refused them and could not be read back);
    // empty again after the next accepted push.
    const QString& pushError() const { return pushError_; }

    bool isSslMitmEnabled(const QString& host) const;
    bool isIntercepted(const QString& host) const override { return isSslMitmEnabled(host); }
    void interceptHost(const QString& host) override { enableSslForHost(host); }
    bool hasExactPattern(const QString& host) const;

    void addPattern(const QString& pattern);
    void removePatterns(const QSet<int>& positions);
    void removePattern(const QString& pattern);
    void removeAllPatterns();
    void enableSslForHost(const QString& host);
    void disableSslForHost(const QString& host);
    // host must already be normalised; does not push (callers call persistToDisk()).
    void removePatternsMatchingHost(const QString& normalizedHost);

    void persistToDisk();
    bool syncRulesToCore();
    void pullRulesFromCore();
    void migrateLegacySslRules();
    void stripDeprecatedStreamingPatterns();

    // Trimmed of white space and line breaks, then lower-cased.
    static QString normalize(const QString& text);
    static bool hostMatchesPattern(const QString& host, const QString& pattern);
    static const QSet<QString>& deprecatedStreamingPatterns();

signals:
    // Emitted before every change of mode or patterns, and once more after a change read from elsewhere.
    void aboutToChange();
    void modeChanged();
    void patternsChanged();
    void pushErrorChanged();

private:
    void assignMode(Mode mode);
    void assignPatterns(QStringList patterns);
    bool readRulesFromCore();
    void setPushError(const QString& error);

    Platform::UserDefaults& settings_;
    struct Stored {
        Mode mode;
        QStringList patterns;
    };
    // The rules the engine's file holds, once known (read back or accepted).
    std::optional<Stored> stored_;
    Mode mode_ = Mode::includeOnly;
    QStringList patterns_;
    QString pushError_;
};
