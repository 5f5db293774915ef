#include "Platform/FileDialogs.h"

#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

namespace Platform {

namespace {

QPointer<QWidget> g_parent;

// A panel belongs to the window that asked for it. While a modal sheet is up every other window is blocked,
// the sheet's own panel included unless it is the sheet's child: so the modal sheet on top owns it.
QWidget* ownerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return g_parent;
}

// Window-modal to its owner: the sheet behind waits for the answer, the rest of the app does not.
void showOwned(QDialog* dialog) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void rememberFolderOf(const QString& path, bool isFolder) {
    if (path.isEmpty()) {
        return;
    }
    const QString folder = isFolder ? QDir(path).absolutePath() : QFileInfo(path).absolutePath();
    UserDefaults::standard().setValue(QLatin1String(FileDialogs::lastFolderKey), folder);
}

class WidgetFileDialogs final : public FileDialogs {
public:
    void runSavePanel(const SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override {
        auto* dialog = new QFileDialog(ownerWindow(), options.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDirectory(startFolder());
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
        QObject::connect(dialog, &QDialog::finished, dialog, [done, chosen](int) {
            if (*chosen) {
                rememberFolderOf(**chosen, false);
            }
            done(*chosen);
        });
        showOwned(dialog);
    }

    void runOpenPanel(const OpenPanelOptions& options, std::function<void(QStringList)> done) override {
        auto* dialog = new QFileDialog(ownerWindow(), options.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDirectory(startFolder());
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        const bool foldersOnly = options.canChooseDirectories && !options.canChooseFiles;
        dialog->setFileMode(foldersOnly                       ? QFileDialog::Directory
                            : options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
        dialog->setNameFilter(nameFilterFor(options.allowedFileTypes));
        auto chosen = std::make_shared<QStringList>();
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                         [chosen](const QStringList& paths) { *chosen = paths; });
        QObject::connect(dialog, &QDialog::finished, dialog, [done, chosen, foldersOnly](int) {
            if (!chosen->isEmpty()) {
                rememberFolderOf(chosen->first(), foldersOnly);
            }
            done(*chosen);
        });
        showOwned(dialog);
    }

    void showAlert(const AlertOptions& options) override {
        runAlert(options, [](int) {});
    }

    void runAlert(const AlertOptions& options, std::function<void(int)> done) override {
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
        showOwned(box);
    }
};

WidgetFileDialogs& realDialogs() {
    static WidgetFileDialogs dialogs;
    return dialogs;
}

FileDialogs* g_current = nullptr;

} // namespace

void FileDialogs::runAlert(const AlertOptions& options, std::function<void(int)> done) {
    showAlert(options);
    done(-1);
}

FileDialogs& FileDialogs::current() {
    return g_current ? *g_current : realDialogs();
}

void FileDialogs::setCurrent(FileDialogs* dialogs) {
    g_current = dialogs;
}

void FileDialogs::setParentWindow(QWidget* window) {
    g_parent = window;
}

QString FileDialogs::startFolder() {
    const QString last = UserDefaults::standard().string(QLatin1String(lastFolderKey));
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    // Not the working folder: after `make run` that is the source tree.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) {
        return documents;
    }
    return QDir::homePath();
}

QString nameFilterFor(const QStringList& extensions) {
    if (extensions.isEmpty()) {
        return QStringLiteral("All files (*)");
    }
    QStringList upper;
    QStringList globs;
    for (const auto& ext : extensions) {
        upper.append(ext.toUpper());
        globs.append(QStringLiteral("*.") + ext);
    }
    return upper.join(QStringLiteral(", ")) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

} // namespace Platform
