#pragma once

#include <QString>

#include <optional>

// Why a rule pack could not be built or read; description() is the text the user is shown.
class RulePackError {
public:
    enum class Kind { invalidFormat, unsupportedSchema, mappingMissingSharableBody, decodeFailed };

    static RulePackError invalidFormat(std::optional<QString> formatFound);
    static RulePackError unsupportedSchema(qint64 versionFound);
    static RulePackError mappingMissingSharableBody(const QString& mappingId, const QString& mappingName);
    static RulePackError decodeFailed(const QString& reason);

    Kind kind() const { return kind_; }
    // invalidFormat: the format found (none when the pack had none).
    std::optional<QString> formatFound() const { return formatFound_; }
    // unsupportedSchema: the version found.
    qint64 versionFound() const { return versionFound_; }
    // mappingMissingSharableBody: the Map Local rule.
    QString mappingId() const { return mappingId_; }
    QString mappingName() const { return mappingName_; }
    // decodeFailed: what was wrong.
    QString reason() const { return reason_; }

    QString description() const;

    bool operator==(const RulePackError& other) const = default;

private:
    explicit RulePackError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<QString> formatFound_;
    qint64 versionFound_ = 0;
    QString mappingId_;
    QString mappingName_;
    QString reason_;
};
