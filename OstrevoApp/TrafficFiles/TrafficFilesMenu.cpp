#include "TrafficFiles/TrafficFilesMenu.h"

#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "TrafficFiles/HarDiffReport.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "Widgets/ReturnClicks.h"
#include "Widgets/SymbolIcons.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

namespace {

const QStringList kHarTypes = {QStringLiteral("har"), QStringLiteral("json")};
const QString kButtonText = QStringLiteral("Traffic Files");

qint64 unixSecondsNow() {
    return QDateTime::currentSecsSinceEpoch();
}

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

TrafficFilesMenu::TrafficFilesMenu(TrafficFilesService& service, Platform::FileDialogs& dialogs,
                                   QObject* parent)
    : QObject(parent), service_(&service), dialogs_(dialogs) {
    connect(&service, &TrafficFilesService::harReplayProgress, this, &TrafficFilesMenu::showReplayProgress);
    connect(&service, &TrafficFilesService::transferProgress, this, &TrafficFilesMenu::showTransferProgress);
    connect(&service, &TrafficFilesService::transferChanged, this, &TrafficFilesMenu::transferChanged);
}

void TrafficFilesMenu::populate(QMenu* menu) {
    menu->addAction(QStringLiteral("Export Traffic"), this, [this] { exportTrafficFile(false); });
    menu->addAction(QStringLiteral("Export Traffic (Hide Sensitive)"), this,
                    [this] { exportTrafficFile(true); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Import Traffic File"), this, [this] { importTrafficFile(); });
    menu->addAction(QStringLiteral("Compare 2 Traffic Files"), this, [this] { compareTrafficFiles(); });
    menu->addAction(QStringLiteral("Replay Requests (Max 50)"), this, [this] { replayTrafficFile(); });
    menus_.append(menu);
}

QToolButton* TrafficFilesMenu::createToolButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(kButtonText);
    const QString symbol = QStringLiteral("arrow.up.arrow.down.square");
    button->setIcon(hasSymbol(symbol) ? symbolIcon(symbol, button->palette().color(QPalette::ButtonText))
                                      : QIcon::fromTheme(QStringLiteral("view-sort-ascending")));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    clickOnReturn(button);
    QFont font = button->font();
    font.setPointSize(13);
    font.setWeight(QFont::Normal);
    button->setFont(font);
    button->setToolTip(QStringLiteral("Export, import, diff, or replay traffic files (HAR format)"));
    button->setAccessibleName(QStringLiteral("Traffic files: export, import, diff, or replay"));
    auto* menu = new QMenu(button);
    populate(menu);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button_ = button;
    return button;
}

void TrafficFilesMenu::setSessionLibraryHandler(
    std::function<void(const QString&, const QString&, int)> handler) {
    sessionLibraryHandler_ = std::move(handler);
}

QString TrafficFilesMenu::exportFileName(qint64 unixSeconds) {
    return QStringLiteral("ostrevo-%1.har").arg(unixSeconds);
}

QString TrafficFilesMenu::diffReportFileName(qint64 unixSeconds) {
    return QStringLiteral("ostrevo-har-diff-%1.md").arg(unixSeconds);
}

void TrafficFilesMenu::writeOrReport(const QString& path, const QByteArray& bytes) {
    QString reason;
    {
        const Platform::SaveFailures::Quiet toldByTheAlertBelow;
        if (Platform::RuleFile::writeFile(path, bytes, &reason)) {
            return;
        }
    }
    tellNotSaved(path, reason);
}

void TrafficFilesMenu::writeExport(const QString& path, bool hideSensitive) {
    if (!service_) {
        return;
    }
    QPointer<TrafficFilesMenu> self(this);
    const bool started =
        service_->exportHar(path, hideSensitive, [self, path](bool written, const QString& reason) {
            // A cancelled export is not told.
            if (self && !written && !reason.isEmpty()) {
                self->tellNotSaved(path, reason);
            }
        });
    if (!started) {
        refuseWhileTransferring();
    }
}

void TrafficFilesMenu::tellNotSaved(const QString& path, const QString& reason) {
    // A lost export must not look like a saved one.
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Could not save file");
    alert.informativeText = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
    alert.critical = true;
    dialogs_.showAlert(alert);
}

void TrafficFilesMenu::exportTrafficFile(bool hideSensitive) {
    if (!service_) {
        return;
    }
    // The file is chosen first: the document is written as it is made, never held whole.
    if (service_->runningTransfer() != TrafficFilesService::Transfer::none) {
        refuseWhileTransferring();
        return;
    }
    Platform::SavePanelOptions options;
    options.title =
        hideSensitive ? QStringLiteral("Export HAR (Redacted)") : QStringLiteral("Export HAR (Raw)");
    options.proposedFileName = exportFileName(unixSecondsNow());
    options.allowedFileTypes = kHarTypes;
    options.canCreateDirectories = true;
    options.showsFileExtension = true;
    QPointer<TrafficFilesMenu> self(this);
    dialogs_.runSavePanel(options, [self, hideSensitive](std::optional<QString> path) {
        if (self && path) {
            self->writeExport(*path, hideSensitive);
        }
    });
}

void TrafficFilesMenu::refuseWhileTransferring() {
    presentTransferRefusal(dialogs_,
                           service_ ? service_->runningTransfer() : TrafficFilesService::Transfer::none);
}

void TrafficFilesMenu::presentTransferRefusal(Platform::FileDialogs& dialogs,
                                              TrafficFilesService::Transfer running) {
    const bool exporting = running == TrafficFilesService::Transfer::exporting;
    Platform::AlertOptions alert;
    alert.messageText = exporting ? QStringLiteral("An export is already running")
                                  : QStringLiteral("An import is already running");
    alert.informativeText =
        QStringLiteral("Wait for it to finish, or cancel it from the Traffic Files menu, then try again.");
    dialogs.showAlert(alert);
}

void TrafficFilesMenu::showTransferProgress(int finished, int total) {
    if (!button_ || !service_) {
        return;
    }
    if (service_->runningTransfer() == TrafficFilesService::Transfer::exporting) {
        button_->setText(QStringLiteral("%1 (Exporting %2/%3)").arg(kButtonText).arg(finished).arg(total));
    } else if (service_->runningTransfer() == TrafficFilesService::Transfer::importing) {
        button_->setText(
            total > 0 ? QStringLiteral("%1 (Importing %2/%3)").arg(kButtonText).arg(finished).arg(total)
                      : QStringLiteral("%1 (Importing\u2026)").arg(kButtonText));
    }
}

void TrafficFilesMenu::transferChanged() {
    for (const QPointer<QAction>& item : cancelItems_) {
        delete item.data();
    }
    cancelItems_.clear();
    const auto running = service_ ? service_->runningTransfer() : TrafficFilesService::Transfer::none;
    if (running == TrafficFilesService::Transfer::none) {
        if (button_ && runningReplays_ == 0) {
            button_->setText(kButtonText);
        }
        return;
    }
    const QString text = running == TrafficFilesService::Transfer::exporting
                             ? QStringLiteral("Cancel Export")
                             : QStringLiteral("Cancel Import");
    for (const QPointer<QMenu>& menu : menus_) {
        if (!menu) {
            continue;
        }
        auto* item = new QAction(text, menu);
        connect(item, &QAction::triggered, this, [this] {
            if (service_) {
                service_->cancelTransfer();
            }
        });
        const QList<QAction*> actions = menu->actions();
        menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), item);
        cancelItems_.append(item);
    }
    if (button_) {
        button_->setText(running == TrafficFilesService::Transfer::exporting
                             ? QStringLiteral("%1 (Exporting\u2026)").arg(kButtonText)
                             : QStringLiteral("%1 (Importing\u2026)").arg(kButtonText));
    }
}

void TrafficFilesMenu::importTrafficFile() {
    if (service_ && service_->runningTransfer() != TrafficFilesService::Transfer::none) {
        refuseWhileTransferring();
        return;
    }
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Import HAR");
    options.allowedFileTypes = kHarTypes;
    QPointer<TrafficFilesMenu> self(this);
    dialogs_.runOpenPanel(options, [self](QStringList paths) {
        if (!self || !self->service_ || paths.isEmpty()) {
            return;
        }
        const QString name = QFileInfo(paths.first()).fileName();
        const bool started =
            self->service_->importHarFile(paths.first(), [self, path = paths.first(), name](int count) {
                if (self && self->sessionLibraryHandler_ && count > 0) {
                    self->sessionLibraryHandler_(path, name, count);
                }
            });
        if (!started) {
            self->refuseWhileTransferring();
        }
    });
}

void TrafficFilesMenu::compareTrafficFiles() {
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Choose 2 HAR files to diff");
    options.allowedFileTypes = kHarTypes;
    options.allowsMultipleSelection = true;
    QPointer<TrafficFilesMenu> self(this);
    dialogs_.runOpenPanel(options, [self](QStringList paths) {
        if (!self || paths.size() != 2) {
            return;
        }
        const std::optional<QByteArray> first = readWholeFile(paths[0]);
        if (!first) {
            return;
        }
        const std::optional<QByteArray> second = readWholeFile(paths[1]);
        if (!second) {
            return;
        }
        const QByteArray report = harDiffReport(*first, *second).toUtf8();
        Platform::SavePanelOptions save;
        save.title = QStringLiteral("Save HAR diff report");
        save.proposedFileName = diffReportFileName(unixSecondsNow());
        save.allowedFileTypes = {QStringLiteral("md"), QStringLiteral("txt")};
        save.canCreateDirectories = true;
        self->dialogs_.runSavePanel(save, [self, report](std::optional<QString> path) {
            if (self && path) {
                self->writeOrReport(*path, report);
            }
        });
    });
}

void TrafficFilesMenu::replayTrafficFile() {
    Platform::OpenPanelOptions options;
    options.title = QStringLiteral("Replay HAR (max 50 requests)");
    options.allowedFileTypes = kHarTypes;
    QPointer<TrafficFilesMenu> self(this);
    dialogs_.runOpenPanel(options, [self](QStringList paths) {
        if (!self || !self->service_ || paths.isEmpty()) {
            return;
        }
        const std::optional<QByteArray> bytes = readWholeFile(paths.first());
        if (!bytes) {
            return;
        }
        ++self->runningReplays_;
        self->service_->replayEntries(*bytes, replayMaxEntries, replayTimeoutSeconds,
                                      [self](int executed, int succeeded) {
                                          if (!self) {
                                              return;
                                          }
                                          --self->runningReplays_;
                                          if (self->button_ && self->runningReplays_ == 0) {
                                              self->button_->setText(kButtonText);
                                          }
                                          self->showReplaySummary(executed, succeeded);
                                      });
    });
}

void TrafficFilesMenu::showReplayProgress(int finished, int total) {
    if (button_ && runningReplays_ > 0) {
        button_->setText(QStringLiteral("%1 (%2/%3)").arg(kButtonText).arg(finished).arg(total));
    }
}

void TrafficFilesMenu::showReplaySummary(int executed, int succeeded) {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("HAR replay completed");
    alert.informativeText =
        QStringLiteral("Executed %1 request(s), succeeded %2.").arg(executed).arg(succeeded);
    dialogs_.showAlert(alert);
    emit replayFinished(executed, succeeded);
}
