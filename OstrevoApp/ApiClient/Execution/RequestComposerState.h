#pragma once

#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/ApiClientEnums.h"
#include "Traffic/TrafficEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the request composer edits, and the request it sends from that; views read it, operations change it.
struct RequestComposerState {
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

    // The request to send: enabled query rows added to the URL, enabled headers, and the body with its
    // content type for the methods that carry one.
    HttpRequest request() const;
};
