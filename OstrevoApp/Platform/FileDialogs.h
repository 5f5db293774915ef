#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Platform {

class UserDefaults;

struct SavePanelOptions {
    QString title;
    QString proposedFileName;
    QStringList allowedFileTypes; // extensions without the dot
    bool canCreateDirectories = true;
    bool showsFileExtension = false;
};

struct OpenPanelOptions {
    QString title;
    QStringList allowedFileTypes;
    bool allowsMultipleSelection = false;
    bool canChooseDirectories = false;
    bool canChooseFiles = true;
};

struct AlertOptions {
    QString messageText;
    QString informativeText;
    QStringList buttons{QStringLiteral("OK")};
    bool critical = false;
};

// Open and save panels and alerts, handed to whoever shows them so tests can answer them. Panels do not
// block: the answer comes later on the main thread (nullopt / an empty list when cancelled).
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual void runSavePanel(const SavePanelOptions& options,
                              std::function<void(std::optional<QString>)> done) = 0;
    virtual void runOpenPanel(const OpenPanelOptions& options, std::function<void(QStringList)> done) = 0;
    virtual void showAlert(const AlertOptions& options) = 0;
    // An alert whose answer matters: done gets the index of the chosen button (-1 when closed otherwise).
    // The default shows it through showAlert and answers -1 at once.
    virtual void runAlert(const AlertOptions& options, std::function<void(int)> done);

    // Where a panel opens: the folder of the last file chosen in one (kept in settings), else Documents, else
    // home.
    static QString startFolder(const UserDefaults& settings);
    static constexpr const char* lastFolderKey = "com.ostrevo.lastPanelFolder";
};

// Name filters of a panel from plain extensions: {"har","json"} -> "HAR, JSON (*.har *.json)".
QString nameFilterFor(const QStringList& extensions);

} // namespace Platform
