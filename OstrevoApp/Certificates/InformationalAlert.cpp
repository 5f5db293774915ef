#include "Certificates/InformationalAlert.h"

#include "Platform/FileDialogs.h"

void showInformationalAlert(const QString& title, const QString& message) {
    Platform::AlertOptions alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    Platform::FileDialogs::current().showAlert(alert);
}
