#pragma once

#include "Widgets/SheetFrame.h"

#include <QPointer>

#include <functional>

class DesktopCertificateGuideModel;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QVariantAnimation;

// The sheet that installs the proxy's CA into this desktop's trust stores and marks it trusted, with a manual
// way (PEM export, the store's own tool) for when that is blocked. Checks the stores each time it is shown.
class DesktopCertificateSetupGuideView : public SheetFrame {
    Q_OBJECT

public:
    explicit DesktopCertificateSetupGuideView(DesktopCertificateGuideModel* model, QWidget* parent = nullptr);

    DesktopCertificateGuideModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Build steps of the constructor, in the order the widgets are made.
    QVBoxLayout* buildInstallSection();
    QHBoxLayout* buildInstallButtons();
    QWidget* buildStatusBlock();
    QWidget* buildManualSection();
    void buildButtonRow();

    void refresh();
    // The status row and hint cross-fade from what they showed to the new status.
    void crossfadeStatus();
    // The primary button and the manual-setup toggle cross-fade to their new look, except as the sheet opens.
    void fadeUnlessOpening(QWidget* target, const std::function<void()>& change);
    // The manual card slides in from its top edge while fading in, and leaves the same way.
    void transitionManualCard(bool shown);

    DesktopCertificateGuideModel* model_;
    QLabel* statusSymbol_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* manualToggle_ = nullptr;
    QWidget* statusBlock_ = nullptr;
    QWidget* manualHost_ = nullptr;
    QWidget* manualCard_ = nullptr;
    bool manualShown_ = false;
    bool showing_ = false;
    QPointer<QVariantAnimation> statusTransition_;
    QPointer<QVariantAnimation> manualTransition_;
};
