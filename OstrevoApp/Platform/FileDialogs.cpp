#include "Platform/FileDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace Platform {

namespace {

QPointer<QWidget> g_parent;

class WidgetFileDialogs final : public FileDialogs {
public:
    void runSavePanel(const SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override {
        auto* dialog = new QFileDialog(g_parent, options.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(nameFilterFor(options.allowedFileTypes));
        if (!options.allowedFileTypes.isEmpty()) {
            dialog->setDefaultSuffix(options.allowedFileTypes.first());
        }
        dialog->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
        dialog->selectFile(options.proposedFileName);
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
            *answered = true;
            done(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
            if (!*answered) {
                *answered = true;
                done(std::nullopt);
            }
        });
        dialog->show();
    }

    void runOpenPanel(const OpenPanelOptions& options, std::function<void(QStringList)> done) override {
        auto* dialog = new QFileDialog(g_parent, options.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(options.canChooseDirectories && !options.canChooseFiles ? QFileDialog::Directory
                            : options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
        dialog->setNameFilter(nameFilterFor(options.allowedFileTypes));
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                         [done, answered](const QStringList& paths) {
                             *answered = true;
                             done(paths);
                         });
        QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
            if (!*answered) {
                *answered = true;
                done({});
            }
        });
        dialog->show();
    }

    void showAlert(const AlertOptions& options) override {
        runAlert(options, [](int) {});
    }

    void runAlert(const AlertOptions& options, std::function<void(int)> done) override {
        auto* box =
            new QMessageBox(options.critical ? QMessageBox::Critical : QMessageBox::Information,
                            options.messageText, options.messageText, QMessageBox::NoButton, g_parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setInformativeText(options.informativeText);
        QList<QAbstractButton*> buttons;
        for (const auto& title : options.buttons) {
            buttons.append(box->addButton(title, QMessageBox::AcceptRole));
        }
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, buttons, done](int) { done(int(buttons.indexOf(box->clickedButton()))); });
        box->setModal(true);
        box->show();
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
