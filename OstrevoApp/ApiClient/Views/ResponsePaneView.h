#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class ResponseBodyViewInline;
class TestResultsView;

namespace Platform {
class Scheduler;
}

// The right pane of a request tab: Body / Headers / Tests, the status summary, and the content chosen from
// the tab's last send (error, then empty state, then the selected tab).
class ResponsePaneView : public QWidget {
    Q_OBJECT

public:
    enum class Content { error, emptyState, body, headers, tests };

    ResponsePaneView(PostmanTabRef tab, Platform::Scheduler& scheduler, QWidget* parent = nullptr);

    // "1023 B", "1.0 KB", "1.5 MB".
    static QString formatResponseSize(qint64 bytes);
    // "45 ms": whole milliseconds, fraction dropped.
    static QString timeText(double seconds);
    // The Tests button's title and dot from the results.
    static QString testsTitle(const QList<ApiTestResult>& results);
    static std::optional<QColor> testsDotColor(const QList<ApiTestResult>& results);

    Content content() const { return content_; }
    QPushButton* tabButton(int index) const;
    bool isTabHighlighted(int index) const;
    // The summary texts left to right: badge, time, size (those shown).
    QStringList summaryTexts() const;
    QLabel* errorLabel() const { return errorLabel_; }
    // The header rows shown, "name: value".
    QStringList headerRows() const;
    QStringList emptyStateTexts() const;
    TestResultsView* testResults() const { return tests_; }
    ResponseBodyViewInline* bodyView() const { return body_; }

private:
    void refresh();
    void rebuildHeaders();
    QWidget* makeEmptyState();

    PostmanTabRef tab_;
    Content content_ = Content::emptyState;
    QList<QPushButton*> buttons_;
    QLabel* badge_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* size_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* headersPage_ = nullptr;
    QWidget* headersList_ = nullptr;
    TestResultsView* tests_ = nullptr;
    ResponseBodyViewInline* body_ = nullptr;
    std::optional<HttpResponse> shownHeadersOf_;
};
