#pragma once

#include <QDialog>

class CopyableRow;
class DeviceLinkRow;
class PhysicalDeviceGuideModel;
class QHBoxLayout;
class QLabel;
class QWidget;
class SetupStepCard;

// The sheet that brings a phone into the proxy, for the model's device: the CA through a QR link (on an
// iPhone as a profile, then trusted; on Android in DER form), the ways round a QR that does not work, and the
// Wi-Fi proxy host and port. The download server runs while the sheet shows.
class PhysicalDeviceGuideView : public QDialog {
    Q_OBJECT

public:
    explicit PhysicalDeviceGuideView(PhysicalDeviceGuideModel* model, QWidget* parent = nullptr);

    PhysicalDeviceGuideModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isIPhone() const;
    QHBoxLayout* buildHeader(QWidget* page);
    SetupStepCard* buildInstallStep(QWidget* page);
    QWidget* buildAfterScanBox(QWidget* step);
    QWidget* buildFallback(QWidget* step);
    SetupStepCard* buildProxyStep(QWidget* page, int number);
    void refresh();

    PhysicalDeviceGuideModel* model_;
    QLabel* unavailable_ = nullptr;
    DeviceLinkRow* linkRow_ = nullptr;
    QWidget* afterScan_ = nullptr; // iPhone only
    QWidget* fallback_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* shareStatus_ = nullptr; // iPhone only
    CopyableRow* server_ = nullptr;
    CopyableRow* port_ = nullptr;
};
