#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QDialog>

class PostmanWorkspaceViewModel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Names a request and picks its collection folder, then saves the given tab there.
class SaveRequestSheet : public QDialog {
    Q_OBJECT

public:
    SaveRequestSheet(PostmanTabRef tab, PostmanWorkspaceViewModel& vm, const QString& name,
                     const QString& folder, QWidget* parent = nullptr);

    // The distinct folder names of the saved requests, in code-point order.
    static QStringList existingFolders(const PostmanWorkspaceViewModel& vm);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* folderField() const { return folder_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Null when there are no saved requests.
    QToolButton* existingMenu() const { return existing_; }

private:
    void updateSave();
    void save();

    PostmanTabRef tab_;
    PostmanWorkspaceViewModel& vm_;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QToolButton* existing_ = nullptr;
};
