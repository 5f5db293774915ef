#pragma once

#include <QDialog>

class QPushButton;
class QVBoxLayout;

// Read-only guide to pointing the Mac's network settings at the proxy by hand; shows the port the core
// reports each time its content is built.
class ProxyInstructionsView final : public QDialog {
    Q_OBJECT

public:
    explicit ProxyInstructionsView(quint16 port, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return done_; }

private:
    QPushButton* done_ = nullptr;
};
