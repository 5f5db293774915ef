#include "TrafficFiles/Views/RulePackConsentPrompt.h"

#include "TrafficFiles/Views/RulePackImportConfirmation.h"
#include "Widgets/SheetBackdrop.h"

void RulePackConsentPrompt::ask(const RulePackConsentRequest& request,
                                std::function<void(std::optional<RulePackConsentAnswer>)> done) {
    auto* dialog = new RulePackImportConfirmation(request, window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (result == QDialog::Accepted) {
            done(dialog->answer());
        } else {
            done(std::nullopt);
        }
    });
    SheetBackdrop::present(dialog);
}
