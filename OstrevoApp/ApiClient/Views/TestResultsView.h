#pragma once

#include "ApiClient/Model/ApiTestResult.h"

#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The Tests tab of the response pane: one row per test, the counts, and the scripts' console on request.
class TestResultsView : public QWidget {
    Q_OBJECT

public:
    explicit TestResultsView(QWidget* parent = nullptr);

    void setInputs(const QList<ApiTestResult>& results, const QStringList& consoleLogs);
    bool showConsole() const { return showConsole_; }
    // Null while hidden.
    QPushButton* consoleToggle() const { return consoleToggle_; }
    // Every text the view shows, in order (for tests and accessibility).
    QStringList shownTexts() const;

private:
    void rebuild();
    // Steps of a rebuild.
    void buildNoTests(QVBoxLayout* stack);
    QFrame* buildSummary();
    QFrame* buildResultRow(const ApiTestResult& result);
    void addConsoleLines(QVBoxLayout* rows);

    QList<ApiTestResult> results_;
    QStringList consoleLogs_;
    bool showConsole_ = false;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QPushButton* consoleToggle_ = nullptr;
};
