#pragma once

#include "Certificates/SslMitmRulesManager.h"
#include "Widgets/RailPanelFrame.h"

#include <QPointer>

#include <optional>

class QLabel;
class PillButton;
class SslPatternAddSheet;
class SslPatternRow;

// The main window's SSL proxying panel: the manager's host patterns as a list to add to, remove from and
// copy from. It reads the mode but never changes it. Rows are known by position, so equal patterns are
// separate rows, made as they scroll into view.
class SslProxyingMainPanelView : public RailPanelFrame {
    Q_OBJECT

public:
    explicit SslProxyingMainPanelView(SslMitmRulesManager& rules, QWidget* parent = nullptr);

    static QString headerSubtitle(int count, SslMitmRulesManager::Mode mode);
    static QString emptyTitle(SslMitmRulesManager::Mode mode);
    static QString emptyMessage(SslMitmRulesManager::Mode mode);

    // Position of the selected row, if any.
    std::optional<int> selectedPosition() const;
    // The rows made so far (those in view and a few ahead), in list order.
    QList<SslPatternRow*> rows() const;
    SslPatternAddSheet* addSheet() const;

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
    SslPatternRow* makeRow(qsizetype position);
    bool isSelectedRow(const SslPatternRow* row) const;

    SslMitmRulesManager& rules_;
    std::optional<Selection> selected_;
    QLabel* error_ = nullptr;
    PillButton* clearAll_ = nullptr;
    QPointer<SslPatternAddSheet> addSheet_;
};
