#pragma once

#include <QString>

// A modal informational alert: the title as its message, the message as its detail, one "OK" button.
// Main thread; returns when dismissed.
void showInformationalAlert(const QString& title, const QString& message);
