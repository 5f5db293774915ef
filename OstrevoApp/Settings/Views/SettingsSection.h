#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

// One grouped section of the settings form: an optional header, a framed body and an optional footer.
class SettingsSection final : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return body_; }
    QLabel* headerLabel() const { return header_; }

private:
    QLabel* header_ = nullptr;
    QLabel* footer_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};
