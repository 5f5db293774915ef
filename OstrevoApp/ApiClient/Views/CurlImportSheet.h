#pragma once

#include <QDialog>

class PostmanWorkspaceViewModel;
class PlainTextEditor;
class QCheckBox;
class QLabel;
class QPushButton;

// Paste a curl command and turn it into a request tab; a failed parse shows the importer's text in red.
class CurlImportSheet : public QDialog {
    Q_OBJECT

public:
    explicit CurlImportSheet(PostmanWorkspaceViewModel& vm, QWidget* parent = nullptr);

    PlainTextEditor* editor() const { return editor_; }
    QCheckBox* openInNewTab() const { return newTab_; }
    // Hidden while there is no error.
    QLabel* errorLine() const { return error_; }
    // After an import that left parts of the command out: what they were. Hidden otherwise.
    QLabel* notTakenNotice() const { return notTaken_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }

    void runImport();

private:
    PostmanWorkspaceViewModel& vm_;
    PlainTextEditor* editor_ = nullptr;
    QCheckBox* newTab_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* notTaken_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
