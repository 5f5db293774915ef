#pragma once

#include "TrafficFiles/RulePackConsent.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

// Asks before a rule pack replaces the rules: what each rule set holds now and in the pack, the pack's
// scripts, Map Remote destinations and local files, and the two opt-ins, both off.
class RulePackImportConfirmation : public QDialog {
    Q_OBJECT

public:
    explicit RulePackImportConfirmation(const RulePackConsentRequest& request, QWidget* parent = nullptr);

    RulePackConsentAnswer answer() const;
    QCheckBox* enableScripts() const { return enableScripts_; }
    QCheckBox* serveLocalFiles() const { return serveLocalFiles_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QCheckBox* enableScripts_ = nullptr;
    QCheckBox* serveLocalFiles_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
