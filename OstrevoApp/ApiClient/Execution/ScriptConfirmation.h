#pragma once

#include <QStringList>

// Asks the user whether scripts that came from an import may run; views supply a dialog, tests a fake.
class ScriptConfirmation {
public:
    enum class Choice { run, sendWithoutScripts, cancel };

    virtual ~ScriptConfirmation() = default;
    // scripts: the texts about to run for the first time.
    virtual Choice confirm(const QStringList& scripts) = 0;
};
