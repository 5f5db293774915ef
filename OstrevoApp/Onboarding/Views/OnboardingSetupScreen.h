#pragma once

#include <QWidget>

class ProxyOnboardingModel;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class SetupStepRow;
class TrackHostPanel;

// The second screen: the chosen target's checklist, built for that target, and the footer.
class OnboardingSetupScreen : public QWidget {
    Q_OBJECT

public:
    OnboardingSetupScreen(ProxyOnboardingModel& model, QWidget* parent = nullptr);

    void refresh();

    QToolButton* backButton() const { return back_; }
    QPushButton* skipButton() const { return skip_; }
    QLabel* title() const { return title_; }
    // Top to bottom; the system-proxy row only for the browser.
    QList<SetupStepRow*> rows() const;
    SetupStepRow* certificateRow() const { return certificate_; }
    SetupStepRow* systemProxyRow() const { return systemProxy_; }
    // Where no desktop proxy setting exists: the address and the command to copy; else null.
    QLabel* manualProxyText() const { return manualProxyText_; }
    QLabel* manualProxyCommand() const { return manualProxyCommand_; }
    SetupStepRow* pinRow() const { return pin_; }
    SetupStepRow* sslRow() const { return ssl_; }
    TrackHostPanel* trackHostPanel() const { return panel_; }
    QLabel* proxyErrorLabel() const { return proxyError_; }
    QPushButton* finishButton() const { return finish_; }

private:
    QLayout* buildManualProxy();

    ProxyOnboardingModel& model_;
    QToolButton* back_ = nullptr;
    QPushButton* skip_ = nullptr;
    QLabel* title_ = nullptr;
    SetupStepRow* certificate_ = nullptr;
    SetupStepRow* systemProxy_ = nullptr;
    SetupStepRow* pin_ = nullptr;
    SetupStepRow* ssl_ = nullptr;
    TrackHostPanel* panel_ = nullptr;
    QLabel* proxyError_ = nullptr;
    QLabel* manualProxyText_ = nullptr;
    QLabel* manualProxyCommand_ = nullptr;
    QPushButton* finish_ = nullptr;
};
