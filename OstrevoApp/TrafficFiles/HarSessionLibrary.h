#pragma once

#include "TrafficFiles/SavedHarSession.h"
#include "TrafficFiles/TrafficFilesService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class FilterManager;
class NavigationManager;
class ProxyManager;
namespace Platform {
class Scheduler;
}

// Private copies of HAR files, one per distinct content, with an index of them, so a session opened once
// can be loaded again later. Files opened or loaded into traffic are read and parsed as an import of the
// traffic files service: off the main thread, one transfer at a time, with its progress and cancel. A file
// that cannot be saved ends the operation with the index as it was; the user is told through SaveFailures.
// Main thread only.
class HarSessionLibrary : public QObject {
    Q_OBJECT

public:
    static constexpr const char* indexFileName = "har_session_index.json";
    static constexpr const char* folderName = "HarSessions";

    struct Services {
        ProxyManager& proxy;
        FilterManager& filters;
        NavigationManager& navigation;
        TrafficFilesService& files;
        // Hashes and writes the copies of files read into traffic.
        Platform::Scheduler& scheduler;
    };

    // Keeps the index and the "HarSessions" folder in dataFolder and reads the index at once.
    HarSessionLibrary(QString dataFolder, Services services, QObject* parent = nullptr);

    // Newest first.
    const QList<SavedHarSession>& sessions() const { return sessions_; }

    // Stores a copy unless the bytes hold no exchange or are stored already.
    void addSession(const QByteArray& harData, const QString& suggestedName);
    // The same for a file already read into traffic, whose exchanges were counted then; read again, hashed
    // and copied off the main thread, the row added once the copy is on disk.
    void addImportedSession(const QString& path, qint64 entryCount, const QString& suggestedName);
    // The file's exchange count (also when its content is stored already); 0 when it could not be read or
    // stored or holds no exchange.
    qint64 addSessionFromFile(const QString& path);
    // The same for the add button: the file read and checked as an import of the traffic files service (off
    // the main thread, with its progress and cancel), the copy then kept like an imported file's; traffic is
    // not touched. False, with nothing started, while another export or import runs.
    bool addSessionFileInBackground(const QString& path);
    // A HAR file handed to the application: into the traffic list, focused, and stored once read. False,
    // with nothing started, while another export or import runs.
    bool importHarFile(const QString& path);
    // A saved copy's exchanges into traffic, focused on the "HAR Import" group once read; a copy gone from
    // disk loads nothing. False, with nothing started, while another export or import runs.
    bool loadSession(const SavedHarSession& session);
    // The export or import that refuses the two above while it runs.
    TrafficFilesService::Transfer runningTransfer() const;
    // Deletes the copy (a missing one is fine) and the row.
    void removeSession(const SavedHarSession& session);
    // Where the copy of the session with this id lies; not checked for existence.
    QString sessionFileURL(const QString& id) const;

    // Adds the bytes' exchanges to the traffic list and shows them as the "HAR Import" group of All.
    // False, with nothing changed, when they hold none.
    bool loadIntoTraffic(const QByteArray& harData);

    static QString contentSha256(const QByteArray& data);
    // The last path component of a suggested name; "session.har" when there is none.
    static QString displayNameFor(const QString& suggestedName);

signals:
    void sessionsChanged();

private:
    // True when a new copy was stored.
    bool store(const QByteArray& harData, qint64 entryCount, const QString& displayName);
    void storeInBackground(const QString& path, qint64 entryCount, const QString& displayName);
    bool isKept(const QString& hash) const;
    // False, with the copy removed, when the index could not be written.
    bool addRow(const SavedHarSession& row);
    void loadIndex();
    // False, told to the user, when the index was not written.
    bool saveIndex();
    void selectImportGroup();
    void showAllSection();
    QString indexPath() const;
    QString folderPath() const;

    QString dataFolder_;
    Services services_;
    QList<SavedHarSession> sessions_;
    // The index on disk could not be read: it is set aside before the first save replaces it.
    bool indexUnreadable_ = false;
};
