#pragma once

#include "ApiClient/Execution/ScriptConfirmation.h"

class QWidget;

// Shows imported scripts in a modal message box: "Run", "Send without scripts" or "Cancel". Without a
// parent it opens over the active window.
class ScriptConfirmationDialog final : public ScriptConfirmation {
public:
    explicit ScriptConfirmationDialog(QWidget* parent = nullptr) : parent_(parent) {}
    Choice confirm(const QStringList& scripts) override;

private:
    QWidget* parent_;
};
