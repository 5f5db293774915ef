#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Read-only guide to trusting the CA in the login keychain, testing it from a terminal, and Android.
class CertificateInstructionsView final : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* testCommand =
        "curl -x http://localhost:9090 --cacert ~/quenloft-ca.pem https://example.com";

    explicit CertificateInstructionsView(QWidget* parent = nullptr);

    QLabel* commandLabel() const { return command_; }
    QPushButton* doneButton() const { return done_; }

private:
    QLabel* command_ = nullptr;
    QPushButton* done_ = nullptr;
};
