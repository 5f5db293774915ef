#include "Sidebar/SidebarAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

class MessageBoxAlerts final : public SidebarAlerts {
public:
    int run(Style style, const QString& message, const QString& informativeText,
            const QStringList& buttons) override {
        QMessageBox box(style == Style::warning ? QMessageBox::Warning : QMessageBox::Information, message,
                        message, QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(informativeText);
        QList<QAbstractButton*> made;
        for (const QString& title : buttons) {
            made.append(
                box.addButton(title, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
        if (made.isEmpty()) {
            box.addButton(QMessageBox::Ok);
        }
        box.exec();
        return int(made.indexOf(box.clickedButton()));
    }
};

} // namespace

std::shared_ptr<SidebarAlerts> SidebarAlerts::messageBoxes() {
    return std::make_shared<MessageBoxAlerts>();
}
