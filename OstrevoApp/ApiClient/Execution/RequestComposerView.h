#pragma once

#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/ApiClientEnums.h"

#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QUuid>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class PlainTextEditor;

// The "Request Composer" sheet: one captured request edited and sent again through the request executor,
// with the answer beside the editor. Nothing presents it yet.
class RequestComposerView : public QDialog {
    Q_OBJECT

public:
    struct HeaderRow {
        QUuid id = QUuid::createUuid();
        QString key;
        QString value;
        bool isEnabled = true;
        bool operator==(const HeaderRow& other) const = default;
    };
    using QueryParamRow = HeaderRow;
    struct RequestHistoryItem {
        QUuid id = QUuid::createUuid();
        QString method;
        QString url;
        QDateTime timestamp;
        std::optional<HttpResponse> response;
        std::optional<QString> error;
    };
    // The editable state; views read it, operations change it.
    struct State {
        QString selectedMethod = QStringLiteral("GET");
        QString url;
        QList<HeaderRow> headers;
        RequestBodyType bodyType = RequestBodyType::json;
        QString bodyText;
        QList<QueryParamRow> queryParams;
        quint64 timeout = 30;
        int selectedTab = 1;
        bool isExecuting = false;
        std::optional<HttpResponse> response;
        std::optional<RequestError> error;
        std::optional<double> executionTime;
        int selectedResponseTab = 2;
        QList<RequestHistoryItem> requestHistory;
    };

    static inline const QStringList methods{"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};

    RequestComposerView(const HttpRequest& originalRequest, const QString& originalUrl,
                        RequestExecutor& executor, QWidget* parent = nullptr);

    const HttpRequest& originalRequest() const { return originalRequest_; }
    const QString& originalUrl() const { return originalUrl_; }
    const State& state() const { return state_; }
    // Replaces the editable state (the creator fills it) and redraws.
    void setState(const State& state);

    void sendRequest();
    HttpRequest buildRequest() const;
    void handleResult(const QDateTime& start, const RequestResult& result);
    void replaceSmartQuotes(const QString& text);
    void addHeaderRow();
    void removeHeaderRow(int position);

    static QColor methodColor(const QString& method);
    static QColor statusColor(quint16 statusCode);
    // "200 OK 153ms".
    static QString badgeText(const HttpResponse& response, double executionTime);

private:
    void buildViews();
    void refresh();
    void refreshHeaders();
    void refreshResponse();

    HttpRequest originalRequest_;
    QString originalUrl_;
    RequestExecutor* executor_;
    State state_;

    QComboBox* methodMenu_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QLabel* statusBadge_ = nullptr;
    QPushButton* headersTab_ = nullptr;
    QPushButton* bodyTab_ = nullptr;
    QStackedWidget* requestStack_ = nullptr;
    QVBoxLayout* headerList_ = nullptr;
    QComboBox* bodyTypeMenu_ = nullptr;
    PlainTextEditor* bodyEditor_ = nullptr;
    QStackedWidget* responseStack_ = nullptr;
    QWidget* responsePage_ = nullptr;
    bool refreshing_ = false;
};
