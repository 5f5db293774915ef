#pragma once

#include <memory>

class EditorRouter;
class EntryReader;
class MapLocalManager;
class MapRemoteRulesManager;
class NavigationManager;

namespace Platform {
class FileDialogs;
class UserDefaults;
} // namespace Platform

// The mapping area's long-lived services: the Map Local rules, made with the area (they load once the core
// is up), and the Map Remote rules, made on first use (that loads their file and applies them to the core);
// with the shared services its panel, sheet and editors work with. Main thread.
class MappingServices {
public:
    struct Uses {
        Platform::UserDefaults& settings;
        EditorRouter& editors;
        const EntryReader& reader;
        NavigationManager& navigation;
        Platform::FileDialogs& dialogs;
    };

    explicit MappingServices(Uses uses);
    ~MappingServices();
    MappingServices(const MappingServices&) = delete;
    MappingServices& operator=(const MappingServices&) = delete;

    const Uses& uses() const { return uses_; }
    MapLocalManager& mapLocal() { return *mapLocal_; }
    MapRemoteRulesManager& mapRemote();

private:
    Uses uses_;
    std::unique_ptr<MapLocalManager> mapLocal_;
    std::unique_ptr<MapRemoteRulesManager> mapRemote_;
};
