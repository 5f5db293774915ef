#pragma once

#include "Mapping/MapRemoteRule.h"
#include "Widgets/SheetFrame.h"

#include <QList>

#include <optional>

class MapRemoteEditView;
class MapRemoteRuleRow;
class MapRemoteRulesManager;
class QLabel;
class QListWidget;
class QMenu;
class QStackedWidget;

// The Map Remote sheet: every rule, with switching, reordering, deleting and the editor for adding and
// editing. Each change is saved, so the file and the engine follow at once.
class MapRemoteView : public SheetFrame {
    Q_OBJECT

public:
    explicit MapRemoteView(MapRemoteRulesManager& manager, QWidget* parent = nullptr);

    // "2 rules, 1 active"; empty while there are none.
    QString countText() const;
    bool showsEmptyState() const;
    QList<MapRemoteRuleRow*> rows() const;
    QListWidget* list() const { return list_; }
    // The editor sheet open now, if any.
    MapRemoteEditView* openEditor() const { return editor_; }

    // The list's actions, by position in the list as it stands.
    void moveRows(const QList<int>& rows, int destination);
    void deleteRows(QList<int> rows);
    void deleteRule(const QString& id);
    void showAddEditor();
    void showEditEditor(const MapRemoteRule& rule);
    QMenu* createContextMenu(const MapRemoteRule& rule, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void presentEditor(MapRemoteEditView* editor);
    void syncOrderFromList();

    MapRemoteRulesManager& manager_;
    QLabel* countLabel_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QListWidget* list_ = nullptr;
    MapRemoteEditView* editor_ = nullptr;
    bool rebuilding_ = false;
};
