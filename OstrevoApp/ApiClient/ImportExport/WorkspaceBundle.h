#pragma once

#include "ApiClient/Model/ApiEnvironment.h"
#include "ApiClient/Model/PostmanRequestDraft.h"

#include <stdexcept>

// The API client's workspace bundle file ("quenloft.apiClientBundle.v1").
class QuenloftJSONImportError : public std::runtime_error {
public:
    enum class Kind { unrecognizedShape };
    static QuenloftJSONImportError unrecognizedShape();
    Kind kind() const { return Kind::unrecognizedShape; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    explicit QuenloftJSONImportError(const std::string& text) : std::runtime_error(text) {}
};

class QuenloftJSONExportError : public std::runtime_error {
public:
    enum class Kind { writeFailed, encodeFailed };
    static QuenloftJSONExportError writeFailed(const QString& reason);
    static QuenloftJSONExportError encodeFailed();
    Kind kind() const { return kind_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    QuenloftJSONExportError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// A file that could not be read; the platform's text.
class BundleReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QuenloftApiClientImportEnvelope {
    static inline const QString formatName = QStringLiteral("quenloft.apiClientBundle.v1");

    std::optional<QString> format;
    std::optional<QList<PostmanRequestDraft>> workspace;
    std::optional<QList<ApiEnvironment>> environments;
    std::optional<QList<EnvVariable>> globals;

    // Pretty-printed, keys sorted at every depth.
    QByteArray encode() const;
    // nullopt when the object does not read; unknown keys are ignored.
    static std::optional<QuenloftApiClientImportEnvelope> decode(const nlohmann::json& value);
};
