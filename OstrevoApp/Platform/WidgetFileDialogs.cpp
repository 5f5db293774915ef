#include "Platform/WidgetFileDialogs.h"

#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace Platform {

namespace {

// Window-modal to its owner: the sheet behind waits for the answer, the rest of the app does not.
void showOwnedPanel(QDialog* dialog) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

} // namespace

void WidgetFileDialogs::rememberPanelFolderOf(const QString& path, bool isFolder) {
    if (path.isEmpty()) {
        return;
    }
    const QString folder = isFolder ? QDir(path).absolutePath() : QFileInfo(path).absolutePath();
    settings_.setValue(QLatin1String(FileDialogs::lastFolderKey), folder);
}

// A panel belongs to the window that asked for it. While a modal sheet is up every other window is blocked,
// the sheet's own panel included unless it is the sheet's child: so the modal sheet on top owns it.
QWidget* WidgetFileDialogs::ownerWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return parent_;
}

void WidgetFileDialogs::runSavePanel(const SavePanelOptions& options,
                                     std::function<void(std::optional<QString>)> done) {
    auto* dialog = new QFileDialog(ownerWindow(), options.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDirectory(startFolder(settings_));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilterFor(options.allowedFileTypes));
    if (!options.allowedFileTypes.isEmpty()) {
        dialog->setDefaultSuffix(options.allowedFileTypes.first());
    }
    dialog->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    dialog->selectFile(options.proposedFileName);
    // Answered once the panel is gone, so what the answer opens (an alert, another panel) is not owned by
    // a closing panel.
    auto chosen = std::make_shared<std::optional<QString>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) {
        if (!path.isEmpty()) {
            *chosen = path;
        }
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [this, done, chosen](int) {
        if (*chosen) {
            rememberPanelFolderOf(**chosen, false);
        }
        done(*chosen);
    });
    showOwnedPanel(dialog);
}

void WidgetFileDialogs::runOpenPanel(const OpenPanelOptions& options, std::function<void(QStringList)> done) {
    auto* dialog = new QFileDialog(ownerWindow(), options.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDirectory(startFolder(settings_));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool foldersOnly = options.canChooseDirectories && !options.canChooseFiles;
    dialog->setFileMode(foldersOnly                       ? QFileDialog::Directory
                        : options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilterFor(options.allowedFileTypes));
    auto chosen = std::make_shared<QStringList>();
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen](const QStringList& paths) { *chosen = paths; });
    QObject::connect(dialog, &QDialog::finished, dialog, [this, done, chosen, foldersOnly](int) {
        if (!chosen->isEmpty()) {
            rememberPanelFolderOf(chosen->first(), foldersOnly);
        }
        done(*chosen);
    });
    showOwnedPanel(dialog);
}

void WidgetFileDialogs::showAlert(const AlertOptions& options) {
    runAlert(options, [](int) {});
}

void WidgetFileDialogs::runAlert(const AlertOptions& options, std::function<void(int)> done) {
    auto* box =
        new QMessageBox(options.critical ? QMessageBox::Critical : QMessageBox::Information,
                        options.messageText, options.messageText, QMessageBox::NoButton, ownerWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(options.informativeText);
    QList<QAbstractButton*> buttons;
    for (const auto& title : options.buttons) {
        buttons.append(box->addButton(title, QMessageBox::AcceptRole));
    }
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, buttons, done](int) { done(int(buttons.indexOf(box->clickedButton()))); });
    showOwnedPanel(box);
}

} // namespace Platform
