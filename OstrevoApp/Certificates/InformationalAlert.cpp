#include "Certificates/InformationalAlert.h"

#include "Platform/FileDialogs.h"

void showInformationalAlert(Platform::FileDialogs& dialogs, const QString& title, const QString& message) {
    Platform::AlertOptions alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    dialogs.showAlert(alert);
}
