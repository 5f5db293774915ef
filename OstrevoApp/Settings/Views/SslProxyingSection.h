#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class SslMitmRulesManager;

// Which HTTPS hosts are decrypted: the mode, its explanation, the pattern list and the add row.
class SslProxyingSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* includeOnlyExplanation =
        "Only matching hosts are decrypted; every other one stays a plain tunnel, and with no pattern all "
        "HTTPS is tunneled. Right\u2011click a request \u2192 Enable SSL proxying to add its host.";
    static constexpr const char* allExceptExplanation =
        "Matching hosts stay plain tunnels; every other one is decrypted. For when you mostly decrypt but "
        "leave a few hosts, such as banking or streaming, alone.";

    explicit SslProxyingSection(SslMitmRulesManager& rules, QWidget* parent = nullptr);

    // From now on a change of mode is pushed to the core; nothing is pushed for the value found on appearing.
    void setAppeared(bool appeared) { appeared_ = appeared; }

    QRadioButton* includeOnlyChoice() const { return includeOnly_; }
    QRadioButton* allExceptChoice() const { return allExcept_; }
    QLabel* explanationLabel() const { return explanation_; }
    QListWidget* patternList() const { return list_; }
    QLineEdit* patternField() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QLabel* errorLabel() const { return error_; }
    // The platform's delete action on the selected rows.
    void deleteSelectedRows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMode();
    void showPatterns();
    void showError();

    SslMitmRulesManager& rules_;
    bool appeared_ = false;
    bool pushing_ = false;
    QRadioButton* includeOnly_ = nullptr;
    QRadioButton* allExcept_ = nullptr;
    QLabel* explanation_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* error_ = nullptr;
};
