#pragma once

#include "TrafficFiles/RulePackConsent.h"

#include <QPointer>
#include <QWidget>

// The consent the application asks with: the import confirmation as a window-modal sheet.
class RulePackConsentPrompt : public RulePackConsent {
public:
    explicit RulePackConsentPrompt(QWidget* window = nullptr) : window_(window) {}
    void setWindow(QWidget* window) { window_ = window; }

    void ask(const RulePackConsentRequest& request,
             std::function<void(std::optional<RulePackConsentAnswer>)> done) override;

private:
    QPointer<QWidget> window_;
};
