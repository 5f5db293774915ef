#include "Mapping/MapLocalManager.h"

#include "CoreClient/CoreString.h"
#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"
#include "Traffic/EntryReader.h"

#include "ostrevo_core.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMapLocal, "com.ostrevo.MapLocal")

namespace {

QString storageKey() {
    return QString::fromLatin1(MapLocalManager::mappingsStorageKey);
}

std::optional<QList<RequestMapping>> readStoredMappings(const Platform::UserDefaults& defaults) {
    const QByteArray stored = defaults.data(storageKey());
    if (stored.isEmpty()) {
        return std::nullopt;
    }
    return RequestMapping::listFromJson(stored, true);
}

// A stored copy that no longer decodes is kept under its own key before any save replaces it.
void keepUndecodableStoredCopyAside(Platform::UserDefaults& defaults) {
    const QByteArray stored = defaults.data(storageKey());
    if (stored.isEmpty() || RequestMapping::listFromJson(stored, true)) {
        return;
    }
    const QString aside =
        storageKey() + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
    defaults.setValue(aside, stored);
    qCWarning(lcMapLocal).noquote() << "[MapLocal] The stored Map Local rules could not be read; starting "
                                       "without them. They are kept under"
                                    << aside;
}

// Posts fn to the main thread unless already there; true when it was posted.
bool hopToMain(MapLocalManager* self, std::function<void(MapLocalManager&)> fn) {
    if (Platform::isMainThread()) {
        return false;
    }
    Platform::postMainWeak(self, [self, fn = std::move(fn)] { fn(*self); });
    return true;
}

} // namespace

MapLocalManager::MapLocalManager(Platform::UserDefaults& settings, QObject* parent)
    : QObject(parent), settings_(settings),
      mappingFfiQueue_(std::make_shared<Platform::SerialQueue>("com.ostrevo.mappingFfi")) {}

MapLocalManager::~MapLocalManager() = default;

bool MapLocalManager::heldUntilLoaded(std::function<void()> change) {
    if (!loadOrder_.isLoading()) {
        return false;
    }
    loadOrder_.run(std::move(change));
    return true;
}

void MapLocalManager::setRequestMappings(QList<RequestMapping> mappings) {
    requestMappings_ = std::move(mappings);
    matcher_ = MapLocalMatcher(requestMappings_);
    updateAnyEnabledMappingHasBodyPattern();
    emit requestMappingsChanged();
}

void MapLocalManager::updateAnyEnabledMappingHasBodyPattern() {
    anyEnabledMappingHasBodyPattern_ =
        std::any_of(requestMappings_.cbegin(), requestMappings_.cend(), [](const RequestMapping& m) {
            return m.isEnabled && m.bodyPattern && !m.bodyPattern->isEmpty();
        });
}

void MapLocalManager::addMapping(const RequestMapping& mapping) {
    if (hopToMain(this, [mapping](MapLocalManager& self) { self.addMapping(mapping); })) {
        return;
    }
    if (heldUntilLoaded([this, mapping] { addMapping(mapping); })) {
        return;
    }
    QList<RequestMapping> list = requestMappings_;
    list.removeIf([&](const RequestMapping& m) { return m.id == mapping.id; });
    setRequestMappings(list);
    list.append(mapping);
    setRequestMappings(std::move(list));
    if (!saveOrRevert()) {
        return;
    }
    ostrevo_clear_mappings();
    syncMappingsToCore();
}

void MapLocalManager::deleteMapping(const RequestMapping& mapping) {
    if (hopToMain(this, [mapping](MapLocalManager& self) { self.deleteMapping(mapping); })) {
        return;
    }
    if (heldUntilLoaded([this, mapping] { deleteMapping(mapping); })) {
        return;
    }
    QList<RequestMapping> list = requestMappings_;
    list.removeIf([&](const RequestMapping& m) { return m.id == mapping.id; });
    setRequestMappings(std::move(list));
    if (saveOrRevert()) {
        removeMappingFromCore(mapping.id);
    }
}

void MapLocalManager::removeMapping(const QString& id) {
    if (hopToMain(this, [id](MapLocalManager& self) { self.removeMapping(id); })) {
        return;
    }
    if (heldUntilLoaded([this, id] { removeMapping(id); })) {
        return;
    }
    QList<RequestMapping> list = requestMappings_;
    list.removeIf([&](const RequestMapping& m) { return m.id == id; });
    setRequestMappings(std::move(list));
    if (saveOrRevert()) {
        removeMappingFromCore(id);
    }
}

void MapLocalManager::removeAllMappings() {
    if (hopToMain(this, [](MapLocalManager& self) { self.removeAllMappings(); })) {
        return;
    }
    if (heldUntilLoaded([this] { removeAllMappings(); })) {
        return;
    }
    setRequestMappings({});
    if (saveOrRevert()) {
        ostrevo_clear_mappings();
    }
}

void MapLocalManager::replaceMappings(const QList<RequestMapping>& mappings) {
    if (hopToMain(this, [mappings](MapLocalManager& self) { self.replaceMappings(mappings); })) {
        return;
    }
    if (heldUntilLoaded([this, mappings] { replaceMappings(mappings); })) {
        return;
    }
    setRequestMappings(mappings);
    if (!saveOrRevert()) {
        return;
    }
    ostrevo_clear_mappings();
    syncMappingsToCore();
}

void MapLocalManager::setMappingEnabled(const QString& id, bool enabled) {
    if (hopToMain(this, [id, enabled](MapLocalManager& self) { self.setMappingEnabled(id, enabled); })) {
        return;
    }
    if (heldUntilLoaded([this, id, enabled] { setMappingEnabled(id, enabled); })) {
        return;
    }
    // Replaced in place: switching a rule on or off must not change which rule wins.
    QList<RequestMapping> list = requestMappings_;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const RequestMapping& m) { return m.id == id; });
    if (it == list.end() || it->isEnabled == enabled) {
        return;
    }
    it->isEnabled = enabled;
    setRequestMappings(std::move(list));
    if (!saveOrRevert()) {
        return;
    }
    ostrevo_clear_mappings();
    syncMappingsToCore();
}

void MapLocalManager::setAllMappingsEnabled(bool enabled) {
    if (hopToMain(this, [enabled](MapLocalManager& self) { self.setAllMappingsEnabled(enabled); })) {
        return;
    }
    if (heldUntilLoaded([this, enabled] { setAllMappingsEnabled(enabled); })) {
        return;
    }
    QList<RequestMapping> list = requestMappings_;
    for (auto& mapping : list) {
        mapping.isEnabled = enabled;
    }
    setRequestMappings(std::move(list));
    if (!saveOrRevert()) {
        return;
    }
    ostrevo_clear_mappings();
    syncMappingsToCore();
}

bool MapLocalManager::saveMappings() {
    QByteArray bytes;
    try {
        bytes = RequestMapping::listToJsonBytes(requestMappings_);
    } catch (const nlohmann::json::exception&) {
        return false; // the previous stored copy stays
    }
    return settings_.setValue(storageKey(), bytes);
}

bool MapLocalManager::saveOrRevert() {
    if (saveMappings()) {
        return true;
    }
    // What the user sees and what the core applies is what the next launch reads.
    setRequestMappings(readStoredMappings(settings_).value_or(QList<RequestMapping>{}));
    ostrevo_clear_mappings();
    syncMappingsToCore();
    return false;
}

void MapLocalManager::syncMappingsToCore() {
    for (const auto& mapping : requestMappings_) {
        if (!mapping.isEnabled) {
            continue;
        }
        QByteArray text;
        try {
            text = mapping.toJsonBytes();
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        ostrevo_add_mapping(text.constData());
    }
}

void MapLocalManager::removeMappingFromCore(const QString& id) {
    const QByteArray utf8 = id.toUtf8();
    ostrevo_remove_mapping(utf8.constData());
}

QList<RequestMapping> MapLocalManager::mergeEnabledStates(const QList<RequestMapping>& fromCore,
                                                          const QHash<QString, bool>& enabledById) {
    QList<RequestMapping> merged = fromCore;
    if (enabledById.isEmpty()) {
        return merged;
    }
    for (auto& mapping : merged) {
        auto it = enabledById.constFind(mapping.id);
        if (it != enabledById.constEnd()) {
            mapping.isEnabled = it.value();
        }
    }
    return merged;
}

void MapLocalManager::loadMappings() {
    keepUndecodableStoredCopyAside(settings_);
    QHash<QString, bool> enabledById;
    if (auto stored = readStoredMappings(settings_)) {
        // With a repeated id, the first stored rule gives the flag.
        for (const auto& mapping : *stored) {
            if (!enabledById.contains(mapping.id)) {
                enabledById.insert(mapping.id, mapping.isEnabled);
            }
        }
    }
    // Until the stored list is in, a change would be saved over it.
    loadOrder_.begin();
    QPointer<MapLocalManager> weak(this);
    mappingFfiQueue_->async([weak, enabledById] {
        std::optional<QList<RequestMapping>> fromCore;
        if (auto text = takeCoreString(ostrevo_get_all_mappings())) {
            fromCore = RequestMapping::listFromJson(*text, true);
        }
        if (fromCore) {
            Platform::postMain([weak, merged = mergeEnabledStates(*fromCore, enabledById)] {
                if (!weak) {
                    return;
                }
                weak->setRequestMappings(merged);
                weak->saveMappings();
                ostrevo_clear_mappings();
                weak->syncMappingsToCore();
                weak->finishLoad();
            });
            return;
        }
        Platform::postMain([weak] {
            if (!weak) {
                return;
            }
            auto stored = readStoredMappings(weak->settings_);
            if (!stored) {
                weak->setRequestMappings({});
                weak->finishLoad();
                return;
            }
            QList<RequestMapping> kept;
            for (const auto& mapping : *stored) {
                if (!mapping.responseFilePath || QFileInfo::exists(*mapping.responseFilePath)) {
                    kept.append(mapping);
                }
            }
            const bool dropped = kept.size() != stored->size();
            weak->setRequestMappings(std::move(kept));
            if (dropped) {
                weak->saveMappings();
            }
            weak->syncMappingsToCore();
            weak->finishLoad();
        });
    });
}

void MapLocalManager::finishLoad() {
    loadOrder_.finish();
    emit mappingsLoaded();
}

std::optional<RequestMapping> MapLocalManager::matchingMapping(const TrafficEntry& entry) const {
    if (matcher_.isEmpty()) {
        return std::nullopt;
    }
    return matcher_.firstMatch(entry);
}

void MapLocalManager::findMapping(const TrafficEntry& entry, const EntryReader& reader,
                                  const QObject* context,
                                  std::function<void(const std::optional<RequestMapping>&)> done) const {
    if (!anyEnabledMappingHasBodyPattern_) {
        done(matchingMapping(entry));
        return;
    }
    // Rows may carry the request without its body; only the full copy is reliable.
    QPointer<const MapLocalManager> self(this);
    reader.read(entry.id, context,
                [self, entry, done = std::move(done)](const std::optional<TrafficEntry>& full) {
                    done(self ? self->matchingMapping(full ? *full : entry) : std::nullopt);
                });
}
