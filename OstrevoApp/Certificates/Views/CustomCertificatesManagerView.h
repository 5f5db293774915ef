#pragma once

#include <QDialog>
#include <QStringList>

class CustomCertificateStore;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
namespace Platform {
class FileDialogs;
}

// The sheet for the user's own certificates: import (with a trust confirmation), the kept list with trust
// badges, fingerprint copy and removal, and a one-line outcome of the last action.
class CustomCertificatesManagerView : public QDialog {
    Q_OBJECT

public:
    // The import panel and the trust question are asked through dialogs.
    CustomCertificatesManagerView(CustomCertificateStore& store, Platform::FileDialogs& dialogs,
                                  QWidget* parent = nullptr);

    void presentImportPanel();
    void handleImportPanelResult(const QStringList& paths);
    QString statusText() const;

private:
    QHBoxLayout* makeTitleRow();
    QHBoxLayout* makeActionsRow();
    void buildArea();
    void rebuildRows();
    void setStatus(const QString& text);
    void setBusy(bool busy);

    CustomCertificateStore& store_;
    Platform::FileDialogs& dialogs_;
    QLabel* status_ = nullptr;
    QLabel* busy_ = nullptr;
    QPushButton* import_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};
