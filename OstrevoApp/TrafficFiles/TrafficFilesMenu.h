#pragma once

#include "TrafficFiles/TrafficFilesService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QToolButton;
class QWidget;
namespace Platform {
class FileDialogs;
}

// The toolbar's "Traffic Files" menu: HAR export (raw or redacted), import, comparison of two files and
// replay. Panels and alerts go through the dialogs handed in; everything runs on the main thread. While an
// export or import runs, the button shows its progress and the menu offers to cancel it.
class TrafficFilesMenu : public QObject {
    Q_OBJECT
public:
    static constexpr int replayMaxEntries = 50;
    static constexpr int replayTimeoutSeconds = 30;

    TrafficFilesMenu(TrafficFilesService& service, Platform::FileDialogs& dialogs, QObject* parent = nullptr);

    // Adds the five items (and the divider) to menu.
    void populate(QMenu* menu);
    // The toolbar button carrying the menu: label, help text and accessible name; owned by parent.
    QToolButton* createToolButton(QWidget* parent);

    // Where an imported file goes after the traffic list has its entries (its path, its name and the count
    // of exchanges read), to be kept as a session (the saved-session library's addImportedSession); nothing
    // is kept when unset.
    void setSessionLibraryHandler(std::function<void(const QString&, const QString&, int)> handler);

    void exportTrafficFile(bool hideSensitive);
    void importTrafficFile();
    void compareTrafficFiles();
    void replayTrafficFile();
    void showReplaySummary(int executed, int succeeded);

    // Why a request to export, import or load a HAR file did nothing: the running transfer's word.
    static void presentTransferRefusal(Platform::FileDialogs& dialogs, TrafficFilesService::Transfer running);

    static QString exportFileName(qint64 unixSeconds);
    static QString diffReportFileName(qint64 unixSeconds);

signals:
    // Emitted when a replay started from this menu has shown its summary.
    void replayFinished(int executed, int succeeded);

private:
    void writeOrReport(const QString& path, const QByteArray& bytes);
    // The export written to the chosen path off the main thread by the service, entry by entry.
    void writeExport(const QString& path, bool hideSensitive);
    void tellNotSaved(const QString& path, const QString& reason);
    void showReplayProgress(int finished, int total);
    void showTransferProgress(int finished, int total);
    void transferChanged();
    // Tells that the request was refused because an export or import is running.
    void refuseWhileTransferring();

    QPointer<TrafficFilesService> service_;
    Platform::FileDialogs& dialogs_;
    QPointer<QToolButton> button_;
    QList<QPointer<QMenu>> menus_;
    // The cancel item of each menu while an export or import runs.
    QList<QPointer<QAction>> cancelItems_;
    std::function<void(const QString&, const QString&, int)> sessionLibraryHandler_;
    int runningReplays_ = 0;
};
