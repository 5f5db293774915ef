#pragma once

#include <QDialog>

class MacCertificateGuideModel;
class QLabel;
class QPushButton;

// The sheet that installs the proxy's CA into the login keychain and marks it trusted, with a manual way
// (PEM export, Keychain Access) for when that is blocked. Checks the keychain each time it is shown.
class MacCertificateSetupGuideView : public QDialog {
    Q_OBJECT

public:
    explicit MacCertificateSetupGuideView(MacCertificateGuideModel* model, QWidget* parent = nullptr);

    MacCertificateGuideModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    MacCertificateGuideModel* model_;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* manualToggle_ = nullptr;
    QWidget* manualCard_ = nullptr;
};
