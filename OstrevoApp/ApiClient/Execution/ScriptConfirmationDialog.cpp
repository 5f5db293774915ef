#include "ApiClient/Execution/ScriptConfirmationDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

ScriptConfirmation::Choice ScriptConfirmationDialog::confirm(const QStringList& scripts) {
    // Without a parent of its own the box sits over the window whose Send asked.
    QMessageBox box(parent_ ? parent_ : QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Imported Scripts"));
    box.setText(QStringLiteral("This request has scripts that came from an imported file. Run them?"));
    box.setDetailedText(scripts.join(QStringLiteral("\n\n---\n\n")));
    QPushButton* run = box.addButton(QStringLiteral("Run"), QMessageBox::AcceptRole);
    QPushButton* without = box.addButton(QStringLiteral("Send without scripts"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() == run) {
        return Choice::run;
    }
    if (box.clickedButton() == without) {
        return Choice::sendWithoutScripts;
    }
    return Choice::cancel;
}
