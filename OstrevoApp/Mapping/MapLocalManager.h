#pragma once

#include "Mapping/MapLocalMatcher.h"
#include "Mapping/RequestMapping.h"
#include "Platform/RuleFile.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Traffic/TrafficEntry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EntryReader;

// The Map Local rules: the list the views show, its stored copy under "com.ostrevo.requestMappings", the
// core's copy, and the application's matcher that marks rows. Published state lives on the main thread;
// calls from other threads hop there.
class MapLocalManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mappingsStorageKey = "com.ostrevo.requestMappings";

    explicit MapLocalManager(Platform::UserDefaults& settings, QObject* parent = nullptr);
    ~MapLocalManager() override;

    const QList<RequestMapping>& requestMappings() const { return requestMappings_; }
    bool anyEnabledMappingHasBodyPattern() const { return anyEnabledMappingHasBodyPattern_; }

    // Start-up load: the core's list when it answers (enabled flags from the stored copy), else the stored
    // copy without rules whose response file is gone. Changes made while it runs are applied after it, on
    // top of the loaded list.
    void loadMappings();
    // Between loadMappings and the list it brings (mappingsLoaded).
    bool isLoading() const { return loadOrder_.isLoading(); }
    // The rule that answers entry as given; a rule on the request body sees only the body entry carries.
    std::optional<RequestMapping> matchingMapping(const TrafficEntry& entry) const;
    // The rule that answers that exchange, judged on its full copy when a rule matches on the request body
    // (rows carry none): the copy is read through reader off the main thread. done runs on the main thread
    // unless context is gone by then.
    void findMapping(const TrafficEntry& entry, const EntryReader& reader, const QObject* context,
                     std::function<void(const std::optional<RequestMapping>&)> done) const;
    // The enabled rules, for matching many exchanges in memory (on any thread: it is immutable).
    const MapLocalMatcher& matcher() const { return matcher_; }
    void deleteMapping(const RequestMapping& mapping);
    // Assigns the list and recomputes anyEnabledMappingHasBodyPattern; neither saves nor tells the core.
    void setRequestMappings(QList<RequestMapping> mappings);
    void addMapping(const RequestMapping& mapping);
    void removeMapping(const QString& id);
    void removeAllMappings();
    void replaceMappings(const QList<RequestMapping>& mappings);
    void setMappingEnabled(const QString& id, bool enabled);
    void setAllMappingsEnabled(bool enabled);
    // False when the list could not be stored (or encoded): the stored copy stays.
    bool saveMappings();
    void syncMappingsToCore();
    void removeMappingFromCore(const QString& id);
    static QList<RequestMapping> mergeEnabledStates(const QList<RequestMapping>& fromCore,
                                                    const QHash<QString, bool>& enabledById);

signals:
    void requestMappingsChanged();
    void mappingsLoaded();

private:
    // Saves the list; when it cannot be stored, the list and the core's copy go back to the stored one.
    bool saveOrRevert();
    void updateAnyEnabledMappingHasBodyPattern();
    // True when change was held for after the running load.
    bool heldUntilLoaded(std::function<void()> change);
    // Applies the changes held meanwhile and announces the list.
    void finishLoad();

    QList<RequestMapping> requestMappings_;
    MapLocalMatcher matcher_;
    bool anyEnabledMappingHasBodyPattern_ = false;
    Platform::UserDefaults& settings_;
    std::shared_ptr<Platform::SerialQueue> mappingFfiQueue_;
    Platform::LoadOrder loadOrder_;
};
