#pragma once

#include "TrafficFiles/SavedHarSession.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class FilterManager;
class NavigationManager;
class ProxyManager;

// Private copies of HAR files, one per distinct content, with an index of them, so a session opened once
// can be loaded again later. A file that cannot be saved ends the operation with the index as it was; the
// user is told through SaveFailures. Main thread only.
class HarSessionLibrary : public QObject {
    Q_OBJECT

public:
    static constexpr const char* indexFileName = "har_session_index.json";
    static constexpr const char* folderName = "HarSessions";

    struct Services {
        ProxyManager& proxy;
        FilterManager& filters;
        NavigationManager& navigation;
    };

    // Keeps the index and the "HarSessions" folder in dataFolder and reads the index at once.
    HarSessionLibrary(QString dataFolder, Services services, QObject* parent = nullptr);

    // Newest first.
    const QList<SavedHarSession>& sessions() const { return sessions_; }

    // Stores a copy unless the bytes hold no exchange or are stored already.
    void addSession(const QByteArray& harData, const QString& suggestedName);
    // The file's exchange count (also when its content is stored already); 0 when it could not be read or
    // stored or holds no exchange.
    qint64 addSessionFromFile(const QString& path);
    // A HAR file handed to the application: into the traffic list, focused, and stored.
    void importHarFile(const QString& path);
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
