#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RuleEmptyState;
class RulePanelHeader;
class RuleRowFrame;

// The frame of the block and rewrite panels: header, divider, then the empty state or the rows, with the
// selection and hover kept by rule id. Subclasses hand in the rows whenever their store's list changes.
class RuleListPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowSelectionMs = 150; // a row's change of selection fades over this

    struct EmptyTexts {
        QString symbol;
        QString title;
        QString message;
        QString tip;
    };

    RulePanelHeader* header() const { return header_; }
    RuleEmptyState* emptyState() const { return emptyState_; }
    bool isShowingEmptyState() const;
    const std::optional<QString>& selectedId() const { return selectedId_; }
    const std::optional<QString>& hoveredId() const { return hoveredId_; }
    QList<RuleRowFrame*> rowFrames() const { return rows_; }

    // A click on a row: clears the selection when the row holds it, else selects the row.
    void toggleSelection(const QString& id);

signals:
    void addRequested();

protected:
    RuleListPanel(const QString& title, const QString& addToolTip, const EmptyTexts& empty, QWidget* parent);

    // Replaces the rows, in order, each with its rule's id; the old rows go once control returns.
    void setRows(const QList<QPair<QString, RuleRowFrame*>>& rows, qsizetype activeCount);
    void clearSelectionIf(const QString& id);
    QWidget* rowParent() const;

private:
    void refreshLooks();

    RulePanelHeader* header_;
    QStackedWidget* body_;
    RuleEmptyState* emptyState_;
    QScrollArea* scroll_;
    QWidget* listContent_;
    QVBoxLayout* listLayout_;
    QList<RuleRowFrame*> rows_;
    QList<QString> rowIds_;
    std::optional<QString> selectedId_;
    std::optional<QString> hoveredId_;
};
