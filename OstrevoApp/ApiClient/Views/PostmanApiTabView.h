#pragma once

#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Views/CurlImportSheet.h"

#include <QPointer>
#include <QWidget>

class ApiTabChip;
class CollectionsTableView;
class EnvironmentPickerView;
class EnvironmentManager;
class PostmanWorkspaceViewModel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class RequestWorkspaceView;
namespace Platform {
class FileDialogs;
}

// The API client window: the collections sidebar, and the request tabs with the selected tab's workspace
// (or the empty state when no tab is open). Everything shown comes from the shared workspace model.
class PostmanApiTabView : public QWidget {
    Q_OBJECT

public:
    static inline const QString exportFileName = QStringLiteral("quenloft-api-client-export.json");

    // The request tabs send through services; their environments are these unless services name others.
    // Import and export panels, their alerts and the delete questions go through dialogs.
    PostmanApiTabView(PostmanWorkspaceViewModel& vm, EnvironmentManager& environments,
                      PostmanRequestWorkspace::Services services, Platform::FileDialogs& dialogs,
                      QWidget* parent = nullptr);

    PostmanWorkspaceViewModel& model() const { return vm_; }
    QSplitter* splitter() const { return splitter_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* importMenu() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    QLineEdit* searchField() const { return search_; }
    CollectionsTableView* collections() const { return collections_; }
    bool showsEmptyState() const;
    QPushButton* emptyStateNewButton() const { return emptyNew_; }
    QList<ApiTabChip*> chips() const { return chips_; }
    QPushButton* newTabButton() const { return plus_; }
    RequestWorkspaceView* workspace() const { return workspace_; }
    CurlImportSheet* curlSheet() const { return curlSheet_; }
    EnvironmentPickerView* environmentPicker() const { return picker_; }

    void importJSONFromPanel();
    void exportJSONToPanel();
    void showCurlImport();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeSidebar();
    QVBoxLayout* makeSidebarHeader();
    QWidget* makeSearchBox();
    QWidget* makeEmptyState();
    QWidget* makeTabStrip();
    void refreshTabs();
    void refreshCollections();

    PostmanWorkspaceViewModel& vm_;
    EnvironmentManager& environments_;
    PostmanRequestWorkspace::Services services_;
    Platform::FileDialogs& dialogs_;
    QSplitter* splitter_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* export_ = nullptr;
    QLineEdit* search_ = nullptr;
    CollectionsTableView* collections_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QPushButton* emptyNew_ = nullptr;
    QWidget* tabStrip_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    EnvironmentPickerView* picker_ = nullptr;
    QPushButton* plus_ = nullptr;
    QList<ApiTabChip*> chips_;
    QVBoxLayout* workspaceHost_ = nullptr;
    RequestWorkspaceView* workspace_ = nullptr;
    QPointer<CurlImportSheet> curlSheet_;
};
