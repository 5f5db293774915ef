#pragma once

#include "ApiClient/Execution/RequestComposerState.h"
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
    using HeaderRow = RequestComposerState::HeaderRow;
    using QueryParamRow = RequestComposerState::QueryParamRow;
    using RequestHistoryItem = RequestComposerState::RequestHistoryItem;
    using State = RequestComposerState;

    static inline const QStringList methods{"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};

    RequestComposerView(const HttpRequest& originalRequest, const QString& originalUrl,
                        RequestExecutor& executor, QWidget* parent = nullptr);

    const HttpRequest& originalRequest() const { return originalRequest_; }
    const QString& originalUrl() const { return originalUrl_; }
    const State& state() const { return state_; }
    // Replaces the editable state (the creator fills it) and redraws.
    void setState(const State& state);

    void sendRequest();
    HttpRequest buildRequest() const { return state_.request(); }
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
    QWidget* makeUrlBar();
    QWidget* makeRequestTabBar();
    QWidget* makeBodyPage();
    void refresh();
    void refreshHeaders();
    void refreshResponse();
    void addResponse(QVBoxLayout* layout, const HttpResponse& response);
    QWidget* responseTabBar(bool headersTab, bool jsonBody);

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
