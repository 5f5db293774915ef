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

// The sheet that brings an iPhone into the proxy: the CA as a profile through a QR link, how to trust it,
// and the Wi-Fi proxy host and port. The download server runs while the sheet shows.
class IOSPhysicalDeviceSetupGuideView : public QDialog {
    Q_OBJECT

public:
    explicit IOSPhysicalDeviceSetupGuideView(PhysicalDeviceGuideModel* model, QWidget* parent = nullptr);

    PhysicalDeviceGuideModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* buildHeader(QWidget* page);
    SetupStepCard* buildInstallStep(QWidget* page);
    QWidget* buildFallbackRow(QWidget* step);
    SetupStepCard* buildProxyStep(QWidget* page);
    void refresh();

    PhysicalDeviceGuideModel* model_;
    QLabel* unavailable_ = nullptr;
    DeviceLinkRow* linkRow_ = nullptr;
    QWidget* afterScan_ = nullptr;
    QWidget* fallback_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* shareStatus_ = nullptr;
    CopyableRow* server_ = nullptr;
    CopyableRow* port_ = nullptr;
};
