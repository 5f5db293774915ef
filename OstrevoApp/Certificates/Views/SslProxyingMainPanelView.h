#pragma once

#include "Certificates/SslMitmRulesManager.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SslPatternAddSheet;
class SslPatternRow;
class SslProxyingPillButton;

// The main window's SSL proxying panel: the manager's host patterns as a list to add to, remove from and
// copy from. It reads the mode but never changes it. Rows are known by position, so equal patterns are
// separate rows.
class SslProxyingMainPanelView : public QWidget {
    Q_OBJECT

public:
    explicit SslProxyingMainPanelView(SslMitmRulesManager& rules, QWidget* parent = nullptr);

    static QString headerSubtitle(int count, SslMitmRulesManager::Mode mode);
    static QString emptyTitle(SslMitmRulesManager::Mode mode);
    static QString emptyMessage(SslMitmRulesManager::Mode mode);

    // Position of the selected row, if any.
    std::optional<int> selectedPosition() const;
    QList<SslPatternRow*> rows() const { return rows_; }
    SslPatternAddSheet* addSheet() const;
    bool isShowingEmptyState() const;

    void toggleSelection(int position);
    void removeFromList(int position);
    void removeSelected();
    void clearAll();
    void copyPattern(int position);
    void showAddRule();

private:
    struct Selection {
        int position;
        QString pattern; // what the row showed; a list changed elsewhere may no longer hold it there
    };

    void rebuild();
    void refreshHeader();
    // The delete button comes and goes with a fade and a scale; the rest of the header makes way.
    void setTrashShown(bool shown);
    bool isSelectedRow(const SslPatternRow* row) const;

    SslMitmRulesManager& rules_;
    std::optional<Selection> selected_;
    QLabel* summary_ = nullptr;
    QLabel* error_ = nullptr;
    SslProxyingPillButton* clearAll_ = nullptr;
    SslProxyingPillButton* addRule_ = nullptr;
    SslProxyingPillButton* trash_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listContent_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QList<SslPatternRow*> rows_;
    QPointer<SslPatternAddSheet> addSheet_;
    QPointer<QPropertyAnimation> trashTransition_;
};
