#pragma once

#include "ApiClient/Model/ApiTestResult.h"
#include "ApiClient/Model/PostmanRequestDraft.h"
#include "Traffic/TrafficEntry.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class PostmanTabState;
struct PostmanTabSnapshot;
using AuthConfigMap = std::map<QString, QString>;
// Tabs are shared by reference (workspace, views, a running send); the last owner's release deletes the tab
// on the main thread.
using PostmanTabRef = std::shared_ptr<PostmanTabState>;

// One open request tab. Every setter emits willChange() before the field changes and changed() after.
class PostmanTabState final : public QObject {
    Q_OBJECT

public:
    static PostmanTabRef create(const QUuid& id = QUuid::createUuid());

    const QUuid& id() const { return id_; }

#define OSTREVO_TAB_FIELD(Type, name, Setter)                                                                \
public:                                                                                                      \
    const Type& name() const {                                                                               \
        return name##_;                                                                                      \
    }                                                                                                        \
    void Setter(const Type& value) {                                                                         \
        emit willChange();                                                                                   \
        name##_ = value;                                                                                     \
        emit changed();                                                                                      \
    }                                                                                                        \
                                                                                                             \
private:

    OSTREVO_TAB_FIELD(QString, title, setTitle)
    OSTREVO_TAB_FIELD(QString, method, setMethod)
    OSTREVO_TAB_FIELD(QString, url, setUrl)
    OSTREVO_TAB_FIELD(QList<KVRow>, query, setQuery)
    OSTREVO_TAB_FIELD(QList<KVRow>, headers, setHeaders)
    OSTREVO_TAB_FIELD(QString, body, setBody)
    OSTREVO_TAB_FIELD(RequestBodyType, bodyType, setBodyType)
    OSTREVO_TAB_FIELD(bool, isExecuting, setIsExecuting)
    OSTREVO_TAB_FIELD(std::optional<HttpResponse>, response, setResponse)
    OSTREVO_TAB_FIELD(std::optional<QString>, errorMessage, setErrorMessage)
    OSTREVO_TAB_FIELD(std::optional<double>, executionTime, setExecutionTime)
    OSTREVO_TAB_FIELD(qint64, selectedReqTab, setSelectedReqTab)
    OSTREVO_TAB_FIELD(qint64, selectedRespTab, setSelectedRespTab)
    OSTREVO_TAB_FIELD(AuthType, authType, setAuthType)
    OSTREVO_TAB_FIELD(AuthConfigMap, authConfig, setAuthConfig)
    OSTREVO_TAB_FIELD(QString, preRequestScript, setPreRequestScript)
    OSTREVO_TAB_FIELD(QString, testScript, setTestScript)
    OSTREVO_TAB_FIELD(std::optional<QString>, collectionScopeKey, setCollectionScopeKey)
    OSTREVO_TAB_FIELD(QList<ApiTestResult>, testResults, setTestResults)
    OSTREVO_TAB_FIELD(QStringList, scriptConsoleLogs, setScriptConsoleLogs)
    // The saved request this tab was opened from or last saved to; Save writes there.
    OSTREVO_TAB_FIELD(std::optional<QUuid>, savedRequestID, setSavedRequestID)
    // The captured body was not UTF-8 text and was left out.
    OSTREVO_TAB_FIELD(bool, bodyOmittedAsBinary, setBodyOmittedAsBinary)

#undef OSTREVO_TAB_FIELD

public:
    // A query typed or pasted into the URL goes into the query rows, so the URL field and the rows show
    // exactly what is sent: the URL keeps its fragment but no query, a pair already among the rows is not
    // added again (a disabled one is enabled). False when the URL has no query.
    bool moveUrlQueryIntoRows();
    // The URL field's text: the URL with the enabled query rows in it, as they are sent (before a fragment,
    // joined to a query the URL still holds). A row's "%", "&", "#", "+", blanks and control characters, and
    // a key's "=", are percent-encoded so the text reads back as the same rows.
    QString urlWithQuery() const;
    // The URL field was edited: the URL keeps the text without its query, and the enabled query rows follow
    // the typed query in order (a changed item changes its row in place, a new one adds a row, a removed one
    // removes its row); disabled rows stay as they are.
    void setUrlWithQuery(const QString& text);
    // The path of the URL, else the URL text, else "Untitled Request".
    QString displayTitle() const;
    void applyDraft(const PostmanRequestDraft& draft);
    // Settings are looked up in resolved, then in the tab's own authConfig, else empty.
    std::optional<QPair<QString, QString>> authHeader(const std::map<QString, QString>& resolved = {}) const;
    std::optional<KVRow> authQueryRow(const std::map<QString, QString>& resolved = {}) const;

    // Parses first; on failure throws CurlImportError and changes nothing. Returns what of the command the
    // tab does not carry (CurlImportParser::ParsedCurl::notTaken).
    QStringList applyCurlCommand(const QString& text);
    void applyCapturedRequest(const HttpRequest& request, const QString& host, const QString& scheme);
    // A tab of its own for the Repeat Request sheet; not part of any workspace.
    static PostmanTabRef fromCapturedRequest(const HttpRequest& request, const QString& urlText);
    // A tab rebuilt from the stored session: its stored identity and fields, no send results.
    static PostmanTabRef restoreFromSnapshot(const PostmanTabSnapshot& snapshot);

signals:
    void willChange();
    void changed();

private:
    explicit PostmanTabState(const QUuid& id);
    QString setting(const std::map<QString, QString>& resolved, const QString& key) const;

    QUuid id_;
    QString title_ = QStringLiteral("Untitled");
    QString method_ = QStringLiteral("GET");
    QString url_;
    QList<KVRow> query_{KVRow()};
    QList<KVRow> headers_;
    QString body_;
    RequestBodyType bodyType_ = RequestBodyType::json;
    bool isExecuting_ = false;
    std::optional<HttpResponse> response_;
    std::optional<QString> errorMessage_;
    std::optional<double> executionTime_;
    qint64 selectedReqTab_ = 0;
    qint64 selectedRespTab_ = 0;
    AuthType authType_ = AuthType::none;
    std::map<QString, QString> authConfig_;
    QString preRequestScript_;
    QString testScript_;
    std::optional<QString> collectionScopeKey_;
    QList<ApiTestResult> testResults_;
    QStringList scriptConsoleLogs_;
    std::optional<QUuid> savedRequestID_;
    bool bodyOmittedAsBinary_ = false;
};
