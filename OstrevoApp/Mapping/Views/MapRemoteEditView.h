#pragma once

#include "Mapping/MapRemoteRule.h"

#include "Widgets/SheetFrame.h"

#include <functional>
#include <optional>

class MapRemoteRulesManager;
class QButtonGroup;
class QVBoxLayout;
class ToggleSwitch;
class QLabel;
class QLineEdit;
class QPushButton;

// Adds one Map Remote rule or edits one: the source host pattern and the destination scheme, host and port.
// Writes through the rules store; Cancel and Save both end with onDone.
class MapRemoteEditView : public SheetFrame {
    Q_OBJECT

public:
    MapRemoteEditView(std::optional<MapRemoteRule> rule, std::optional<QString> prefillSourcePattern,
                      std::function<void()> onDone, MapRemoteRulesManager& manager,
                      QWidget* parent = nullptr);

    // An empty text is no port; anything but a whole number from 1 to 65535 is refused.
    static std::optional<std::optional<qint64>> parsePort(const QString& text);

    bool isSaveEnabled() const;
    // Shown when Save refuses the form; empty otherwise.
    QString problemText() const;
    void save();
    // Cancel, Escape and Ctrl+Escape: onDone, nothing stored.
    void reject() override;

private:
    // Build steps of the constructor, in the order the widgets are made.
    QVBoxLayout* buildSource();
    QVBoxLayout* buildDestination();
    // The rule's values, or a new rule's defaults, into the fields.
    void loadRule(const std::optional<QString>& prefillSourcePattern);

    void refreshSaveEnabled();

    std::optional<MapRemoteRule> rule_;
    std::function<void()> onDone_;
    MapRemoteRulesManager& manager_;
    QLineEdit* sourceField_ = nullptr;
    QButtonGroup* schemeGroup_ = nullptr;
    QString destScheme_;
    QLineEdit* hostField_ = nullptr;
    QLineEdit* portField_ = nullptr;
    ToggleSwitch* enabledToggle_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
