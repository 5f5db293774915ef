#pragma once

#include "Certificates/SslMitmRulesManager.h"

#include "Widgets/SheetFrame.h"

#include <functional>

class QLineEdit;
class QPushButton;

// Adds one host pattern. The text goes to onAdd exactly as typed; trimming and duplicates are the rules
// manager's business. Escape cancels, Return adds once the trimmed text is not empty.
class SslPatternAddSheet : public SheetFrame {
    Q_OBJECT

public:
    SslPatternAddSheet(SslMitmRulesManager::Mode mode, std::function<void(const QString&)> onAdd,
                       QWidget* parent = nullptr);

    static QString explanation(SslMitmRulesManager::Mode mode);

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const;

    void commit();

private:
    std::function<void(const QString&)> onAdd_;
    QLineEdit* field_ = nullptr;
};
