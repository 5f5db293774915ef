#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// How a Map Local rule compares its url and path with a request.
enum class MappingMatchMode { Exact, Wildcard };

// Every case, in picker order.
inline constexpr MappingMatchMode allMappingMatchModes[] = {MappingMatchMode::Exact,
                                                            MappingMatchMode::Wildcard};

QString mappingMatchModeText(MappingMatchMode mode);                           // "exact" / "wildcard"
std::optional<MappingMatchMode> mappingMatchModeFromText(const QString& text); // exact spelling only

// A Map Local rule: requests it matches are answered from a stored body or file.
struct RequestMapping {
    QString id;
    QString name = QStringLiteral("Untitled");
    QString method;
    QString url;
    QString path;
    QString host;
    MappingMatchMode matchMode = MappingMatchMode::Exact;
    bool includeSubpaths = false;
    bool isEnabled = true;
    qint64 statusCode = 200;
    QString contentType;
    std::optional<QString> responseBody;
    std::optional<QString> responseFilePath;
    std::optional<QString> bodyPattern;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC

    bool operator==(const RequestMapping& other) const = default;

    // Field names as keys; absent optionals left out.
    nlohmann::json toJson() const;
    QByteArray toJsonBytes() const;
    // Reads one rule in field-name form; missing optional keys take their defaults ("createdAt": now).
    static std::optional<RequestMapping> fromJson(const nlohmann::json& object);
    // A JSON array of rules, all or nothing. With convertSnakeCase, snake_case keys are accepted as well
    // (the core answers that way).
    static std::optional<QList<RequestMapping>> listFromJson(const QByteArray& text, bool convertSnakeCase);
    static QByteArray listToJsonBytes(const QList<RequestMapping>& mappings);
};

size_t qHash(const RequestMapping& mapping, size_t seed = 0);

struct TrafficEntry;

// The rule matcher shared with the engine, on the application's texts. The shared matcher folds ASCII
// letters only; methods are upper-cased and hosts case-folded here first with Qt's Unicode tables.

// "*" stands for any run of characters (line terminators excluded); everything else is literal and
// case-sensitive; the whole text must match. An empty pattern matches only the empty text.
bool wildcardMatches(const QString& pattern, const QString& text);

// Whether requestPath lies at or below basePath.
bool isSubpath(const QString& requestPath, const QString& basePath);

// The first rule in list order that answers the exchange: its request's method, url, path and body text,
// and its host. The body is read only when an enabled rule has a body pattern; it counts as text only when
// it is valid UTF-8 and not empty.
std::optional<RequestMapping> firstMatchingMapping(const QList<RequestMapping>& mappings,
                                                   const TrafficEntry& entry);
