#pragma once

#include "Widgets/ToggleSwitch.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class UpstreamConnectionTester;
class UpstreamProxyManager;

// The form of the upstream proxy: every edit goes straight into the manager's configuration.
class UpstreamProxySection final : public QWidget {
    Q_OBJECT

public:
    UpstreamProxySection(UpstreamProxyManager& manager, UpstreamConnectionTester& tester,
                         QWidget* parent = nullptr);

    ToggleSwitch* enableToggle() const { return enable_; }
    QWidget* detailRows() const { return details_; }
    QLineEdit* hostField() const { return host_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* bypassField() const { return bypass_; }
    QPushButton* testButton() const { return testButton_; }
    QLabel* failureLabel() const { return failure_; }

private:
    void showConfig();
    void showTestState();
    void commitPort();

    UpstreamProxyManager& manager_;
    UpstreamConnectionTester& tester_;
    ToggleSwitch* enable_ = nullptr;
    QWidget* details_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* bypass_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* failure_ = nullptr;
};
