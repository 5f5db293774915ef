#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TrafficFilesService;
class QMenu;
class QToolButton;
class QWidget;
namespace Platform {
class FileDialogs;
}

// The toolbar's "Traffic Files" menu: HAR export (raw or redacted), import, comparison of two files and
// replay. Panels and alerts go through the dialogs handed in; everything runs on the main thread.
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

    // Where an imported file's bytes go after the traffic list has them (the saved-session library's
    // addSession(bytes, suggested name)); nothing is kept when unset.
    void setSessionLibraryHandler(std::function<void(const QByteArray&, const QString&)> handler);

    void exportTrafficFile(bool hideSensitive);
    void importTrafficFile();
    void compareTrafficFiles();
    void replayTrafficFile();
    void showReplaySummary(int executed, int succeeded);

    static QString exportFileName(qint64 unixSeconds);
    static QString diffReportFileName(qint64 unixSeconds);

signals:
    // Emitted when a replay started from this menu has shown its summary.
    void replayFinished(int executed, int succeeded);

private:
    void offerExport(bool hideSensitive, const QByteArray& document);
    void writeOrReport(const QString& path, const QByteArray& bytes);
    void showReplayProgress(int finished, int total);

    QPointer<TrafficFilesService> service_;
    Platform::FileDialogs& dialogs_;
    QPointer<QToolButton> button_;
    std::function<void(const QByteArray&, const QString&)> sessionLibraryHandler_;
    int runningReplays_ = 0;
};
