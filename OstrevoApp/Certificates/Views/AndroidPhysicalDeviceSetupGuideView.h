#pragma once

#include <QDialog>

class CopyableRow;
class DeviceLinkRow;
class PhysicalDeviceGuideModel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class SetupStepCard;

// The sheet that brings an Android phone into the proxy: the CA in DER form through a QR link or saved on
// this machine, and the Wi-Fi proxy host and port. The download server runs while the sheet shows.
class AndroidPhysicalDeviceSetupGuideView : public QDialog {
    Q_OBJECT

public:
    explicit AndroidPhysicalDeviceSetupGuideView(PhysicalDeviceGuideModel* model, QWidget* parent = nullptr);

    PhysicalDeviceGuideModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* buildHeader(QWidget* page);
    SetupStepCard* buildInstallStep(QWidget* page);
    SetupStepCard* buildProxyStep(QWidget* page);
    void refresh();

    PhysicalDeviceGuideModel* model_;
    QLabel* unavailable_ = nullptr;
    DeviceLinkRow* linkRow_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* saveDER_ = nullptr;
    CopyableRow* server_ = nullptr;
    CopyableRow* port_ = nullptr;
};
