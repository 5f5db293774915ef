#include "Session/ProxyManager.h"

#include "Platform/AppSupport.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "CoreClient/CoreString.h"
#include "ostrevo_core.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

#include <atomic>
#include <limits>
#include <mutex>

namespace {

std::atomic<ProxyManager*> g_instance{nullptr};
std::once_flag g_createOnce;
std::atomic<bool> g_initStarted{false};

double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Runs on the core's threads: copy and hand over, nothing else.
void trafficCallback(const uint8_t* bytes, size_t length) {
    if (!bytes || static_cast<std::ptrdiff_t>(length) < 1) {
        return;
    }
    ProxyManager* manager = g_instance.load();
    if (!manager) {
        return;
    }
    manager->handleTrafficBytes(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
}

} // namespace

ProxyManager& ProxyManager::shared() {
    std::call_once(g_createOnce, [] { g_instance.store(new ProxyManager()); });
    ProxyManager* manager = g_instance.load();
    if (!g_initStarted.exchange(true)) {
        manager->initialise();
    }
    return *manager;
}

bool ProxyManager::hasShared() { return g_instance.load() != nullptr; }

ProxyManager::ProxyManager()
    : updateQueue_(std::make_shared<Platform::SerialQueue>("com.ostrevo.updateQueue")),
      trafficSnapshotQueue_(std::make_shared<Platform::SerialQueue>("com.ostrevo.trafficSnapshot")) {
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
    trafficStore_ = new TrafficEntriesStore(this);
    // Direct: the mirror follows every change of the list, whoever makes it.
    connect(
        trafficStore_, &TrafficEntriesStore::entriesChanged, this,
        [this](const QList<TrafficEntry>& entries) {
            std::lock_guard lock(storeMirrorMutex_);
            storeMirror_ = entries;
        },
        Qt::DirectConnection);
}

ProxyManager::~ProxyManager() { stopProxy(); }

void ProxyManager::initialise() {
    appSupportDirectory_ = Platform::applicationSupportDirectory();
    const QByteArray rulesPath = Platform::applicationSupportFile("ssl_mitm_rules.json").toUtf8();
    ostrevo_set_ssl_mitm_rules_path(rulesPath.constData());

    if (ostrevo_init(9090) != 0) {
        Platform::postMainWeak(this, [this] { setErrorMessage(QStringLiteral("Failed to initialize proxy server")); });
    } else {
        Platform::onMainWeak(this, [this] {
            isCoreInitialised_ = true;
            emit coreInitialised();
        });
    }

    ostrevo_set_traffic_callback(&trafficCallback);

    QPointer<ProxyManager> self(this);
    QThreadPool::globalInstance()->start([self] {
        if (self) {
            self->loadCACertificate();
        }
    });
    Platform::postMainWeak(this, [this] { refreshThrottling(); });
}

void ProxyManager::setErrorMessage(std::optional<QString> message) {
    if (errorMessage_ == message) {
        return;
    }
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void ProxyManager::setRunning(bool running) {
    if (isRunning_ == running) {
        return;
    }
    isRunning_ = running;
    emit isRunningChanged(running);
}

void ProxyManager::loadCACertificate() {
    auto pem = takeCoreText(ostrevo_get_ca_cert());
    if (!pem) {
        return;
    }
    Platform::postMainWeak(this, [this, text = *pem] {
        if (caCertificate_ != text) {
            caCertificate_ = text;
            emit caCertificateChanged();
        }
    });
}

void ProxyManager::startProxy() {
    if (!Platform::isMainThread()) {
        Platform::postMainWeak(this, [this] { startProxy(); });
        return;
    }
    loadCACertificate();
    if (isRunning_ || isStarting_) {
        return;
    }
    setErrorMessage(std::nullopt);
    ostrevo_set_traffic_callback(&trafficCallback);
    const int32_t result = ostrevo_start();
    if (result != 0) {
        setErrorMessage(QStringLiteral("Failed to start proxy server (return code: %1)").arg(result));
        return;
    }
    isStarting_ = true;
    setRunning(true);
    if (pendingStartConfirm_) {
        pendingStartConfirm_->store(true);
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    pendingStartConfirm_ = cancelled;
    QPointer<ProxyManager> self(this);
    QTimer::singleShot(1000, this, [self, cancelled] {
        if (self) {
            self->confirmStart(cancelled);
        }
    });
}

void ProxyManager::confirmStart(std::shared_ptr<std::atomic<bool>> cancelled) {
    if (cancelled->load()) {
        isStarting_ = false;
        return;
    }
    pendingStartConfirm_.reset();
    isStarting_ = false;

    if (auto error = takeCoreText(ostrevo_get_start_error())) {
        const QString trimmed = error->trimmed();
        if (!trimmed.isEmpty()) {
            setErrorMessage(trimmed);
            setRunning(false);
            ostrevo_stop();
            return;
        }
    }
    emit started();
    startUpdateTimer();
}

void ProxyManager::stopProxy() {
    if (!Platform::isMainThread()) {
        Platform::postMainWeak(this, [this] { stopProxy(); });
        return;
    }
    if (!isRunning_ && !isStarting_) {
        return;
    }
    if (pendingStartConfirm_) {
        pendingStartConfirm_->store(true);
        pendingStartConfirm_.reset();
    }
    ostrevo_stop();
    isStarting_ = false;
    setRunning(false);
    if (updateTimer_) {
        updateTimer_->stop();
        updateTimer_->deleteLater();
        updateTimer_ = nullptr;
    }
    ostrevo_set_traffic_callback(nullptr);
    emit stopped();
}

void ProxyManager::startUpdateTimer() {
    if (updateTimer_) {
        updateTimer_->stop();
        updateTimer_->deleteLater();
    }
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(static_cast<int>(updateInterval * 1000));
    connect(updateTimer_, &QTimer::timeout, this, &ProxyManager::syncIfStale);
    updateTimer_->start();
    syncIfStale();
}

void ProxyManager::syncIfStale() {
    if (!isRunning_) {
        return;
    }
    if (secondsSinceLastCallback() >= 15.0) {
        fetchFilteredTraffic();
    }
}

double ProxyManager::secondsSinceLastCallback() {
    double seconds = 0;
    updateQueue_->sync([&] {
        seconds = lastCallbackTimestamp_ == 0 ? std::numeric_limits<double>::max()
                                              : nowSeconds() - lastCallbackTimestamp_;
    });
    return seconds;
}

// ---- Snapshot pipeline ----

namespace {
// A snapshot that fails strict reading is reported once until one reads again, so a stuck core cannot flood
// the log.
std::atomic<bool> g_decodeFailureLogged{false};
} // namespace

std::optional<QList<TrafficEntry>> ProxyManager::decodeSnapshot(const QByteArray& payload) {
    auto entries = decoder_.decode(payload);
    if (!entries) {
        if (!g_decodeFailureLogged.exchange(true)) {
            qWarning().noquote() << "[ProxyManager] Dropped a traffic snapshot that could not be read ("
                                 << payload.size() << "bytes)";
        }
        return std::nullopt;
    }
    g_decodeFailureLogged.store(false);
    // The core sends its list ordered; sorting is then only a check.
    const auto byTimestamp = [](const TrafficEntry& a, const TrafficEntry& b) {
        return a.request.timestamp < b.request.timestamp;
    };
    if (!std::is_sorted(entries->cbegin(), entries->cend(), byTimestamp)) {
        sortByRequestTimestamp(*entries);
    }
    return entries;
}

void ProxyManager::handleTrafficPayload(QByteArray payload) {
    // When the slot was not empty, the decode already scheduled takes this newer payload instead.
    if (pendingPayload_.put({std::move(payload), 0})) {
        scheduleDecode();
    }
}

void ProxyManager::handleTrafficBytes(const char* bytes, qsizetype length) {
    if (pendingPayload_.putCopy(bytes, length)) {
        scheduleDecode();
    }
}

void ProxyManager::scheduleDecode() {
    QPointer<ProxyManager> self(this);
    trafficSnapshotQueue_->async([this, self] {
        if (self) {
            decodePendingPayload();
        }
    });
}

void ProxyManager::decodePendingPayload() {
    std::optional<PendingPayloadSlot::Payload> payload;
    QByteArray previous; // the payload decoded before this one: its buffer takes the next push
    const auto recyclePrevious = qScopeGuard([&] { pendingPayload_.recycle(std::move(previous)); });
    // Numbering and de-duplication stay on updateQueue, in step with pulls.
    updateQueue_->sync([&] {
        payload = pendingPayload_.take();
        if (!payload) {
            return;
        }
        if (lastTrafficCallbackPayload_ && *lastTrafficCallbackPayload_ == payload->bytes) {
            pendingPayload_.recycle(std::move(payload->bytes));
            payload.reset();
            return;
        }
        if (lastTrafficCallbackPayload_) {
            previous = std::move(*lastTrafficCallbackPayload_);
        }
        lastTrafficCallbackPayload_ = payload->bytes;
        payload->generation = ++trafficGeneration_;
    });
    if (!payload) {
        return;
    }
    auto entries = decodeSnapshot(payload->bytes);
    if (!entries) {
        return;
    }
    auto merged = mergeOffMain(payload->generation, std::move(*entries));
    payload.reset();
    QPointer<ProxyManager> self(this);
    updateQueue_->async([this, self, merged = std::move(merged)]() mutable {
        if (!self) {
            return;
        }
        lastCallbackTimestamp_ = nowSeconds();
        deliverSnapshot(std::move(merged));
    });
}

ProxyManager::MergedSnapshot ProxyManager::mergeOffMain(qint64 generation, QList<TrafficEntry> entries) {
    MergedSnapshot snapshot;
    snapshot.generation = generation;
    {
        std::lock_guard lock(storeMirrorMutex_);
        snapshot.base = storeMirror_;
    }
    snapshot.merged = mergeSnapshot(entries, snapshot.base);
    snapshot.entries = std::move(entries);
    return snapshot;
}

void ProxyManager::deliverSnapshot(MergedSnapshot snapshot) {
    bool wasEmpty = false;
    {
        // A newer snapshot replaces one the main thread has not taken yet: at most one waits.
        std::optional<MergedSnapshot> replaced;
        std::lock_guard lock(readyMutex_);
        wasEmpty = !ready_.has_value();
        if (!ready_ || ready_->generation < snapshot.generation) {
            replaced.swap(ready_);
            ready_ = std::move(snapshot);
        }
    }
    if (wasEmpty) {
        QPointer<ProxyManager> self(this);
        Platform::postMain([self] {
            if (self) {
                self->applyReadySnapshot();
            }
        });
    }
}

void ProxyManager::applyReadySnapshot() {
    std::optional<MergedSnapshot> snapshot;
    {
        std::lock_guard lock(readyMutex_);
        snapshot.swap(ready_);
    }
    if (snapshot) {
        applySnapshot(std::move(*snapshot));
    }
}

QList<TrafficEntry> ProxyManager::mergedWithStore(MergedSnapshot& snapshot) const {
    // A pull answers its caller with the list applied, so its rare stale base is merged again right here.
    const auto& stored = trafficStore_->entries();
    if (stored.constData() == snapshot.base.constData() && stored.size() == snapshot.base.size()) {
        return std::move(snapshot.merged);
    }
    return mergeSnapshot(snapshot.entries, stored);
}

void ProxyManager::applySnapshot(MergedSnapshot snapshot) {
    if (lastAppliedTrafficGeneration_ >= snapshot.generation) {
        return;
    }
    // Merged against a list the store no longer holds (an earlier snapshot applied meanwhile, a local insert, a
    // cancelled breakpoint): merge again against the list as it is now, never on the main thread.
    const auto& stored = trafficStore_->entries();
    const bool sameBase = (stored.isEmpty() && snapshot.base.isEmpty()) ||
                          (stored.constData() == snapshot.base.constData() && stored.size() == snapshot.base.size());
    if (!sameBase) {
        remerge(std::move(snapshot));
        return;
    }
    lastAppliedTrafficGeneration_ = snapshot.generation;
    applyStoredEntries(std::move(snapshot.merged));
}

void ProxyManager::remerge(MergedSnapshot snapshot) {
    QPointer<ProxyManager> self(this);
    trafficSnapshotQueue_->async(
        [this, self, generation = snapshot.generation, entries = std::move(snapshot.entries)]() mutable {
            if (!self) {
                return;
            }
            auto merged = mergeOffMain(generation, std::move(entries));
            updateQueue_->async([this, self, merged = std::move(merged)]() mutable {
                if (self) {
                    deliverSnapshot(std::move(merged));
                }
            });
        });
}

void ProxyManager::applyStoredEntries(QList<TrafficEntry> entries) {
    trafficStore_->setEntries(std::move(entries));
    trafficUpdate_.reset();
    emit trafficUpdateChanged();
}

void ProxyManager::fetchFilteredTraffic(EntriesCompletion completion, bool force) {
    QPointer<ProxyManager> self(this);
    updateQueue_->async([this, self, completion = std::move(completion), force]() mutable {
        if (!self) {
            return;
        }
        lastTrafficCallbackPayload_.reset();
        const qint64 generation = ++trafficGeneration_;
        trafficSnapshotQueue_->async([self, generation, completion = std::move(completion), force]() mutable {
            if (!self) {
                return;
            }
            std::optional<MergedSnapshot> snapshot;
            if (auto payload = takeCoreBuffer(ostrevo_get_filtered_traffic())) {
                if (auto entries = self->decodeSnapshot(*payload)) {
                    snapshot = self->mergeOffMain(generation, std::move(*entries));
                }
            }
            Platform::postMain([self, generation, completion = std::move(completion), force,
                                snapshot = std::move(snapshot)]() mutable {
                if (!self) {
                    return;
                }
                // A failed pull still answers its caller with what is shown, so a filter change is not lost.
                if (snapshot && (force || self->lastAppliedTrafficGeneration_ < generation)) {
                    self->lastAppliedTrafficGeneration_ =
                        std::max(self->lastAppliedTrafficGeneration_, generation);
                    self->applyStoredEntries(self->mergedWithStore(*snapshot));
                }
                if (completion) {
                    completion(self->trafficStore_->entries());
                }
            });
        });
    });
}

void ProxyManager::resetCallbackPayload() {
    QPointer<ProxyManager> self(this);
    updateQueue_->async([this, self] {
        if (self) {
            lastTrafficCallbackPayload_.reset();
        }
    });
}

void ProxyManager::insertLocalEntries(QList<TrafficEntry> entries) {
    if (entries.isEmpty()) {
        return;
    }
    resetCallbackPayload();
    Platform::onMainWeak(this, [this, entries = std::move(entries)] {
        QList<TrafficEntry> combined = trafficStore_->entries();
        combined.append(entries);
        sortByRequestTimestamp(combined);
        applyStoredEntries(std::move(combined));
    });
}

bool ProxyManager::isLocalEntry(const TrafficEntry& entry) {
    if (entry.id.startsWith(QLatin1String("har-")) || entry.id.startsWith(QLatin1String("replay-"))) {
        return true;
    }
    const QString client = entry.clientName();
    return client == QLatin1String("HAR Import") || client == QLatin1String("HAR Replay");
}

QList<TrafficEntry> ProxyManager::mergeSnapshot(const QList<TrafficEntry>& incoming,
                                                const QList<TrafficEntry>& stored) {
    if (stored.isEmpty()) {
        return incoming;
    }
    if (incoming.isEmpty()) {
        QList<TrafficEntry> local;
        for (const auto& entry : stored) {
            if (isLocalEntry(entry)) {
                local.append(entry);
            }
        }
        return local;
    }
    // The stored list is the previous push merged: its entries mostly stand at the same places, so the
    // leading run with the same ids is merged by position and only the rest goes through the tables.
    qsizetype aligned = 0;
    while (aligned < incoming.size() && aligned < stored.size() && incoming[aligned].id == stored[aligned].id) {
        ++aligned;
    }
    QHash<QString, qsizetype> index;
    index.reserve(stored.size() - aligned);
    for (qsizetype i = aligned; i < stored.size(); ++i) {
        index.insert(stored[i].id, i); // a repeated id keeps the later entry
    }
    QList<TrafficEntry> result;
    result.reserve(incoming.size() + 8);
    QSet<QString> repeatedIds; // of the aligned run, stored again further on
    for (qsizetype i = 0; i < aligned; ++i) {
        const auto later = index.isEmpty() ? index.constEnd() : index.constFind(incoming[i].id);
        if (later != index.constEnd()) {
            repeatedIds.insert(incoming[i].id);
        }
        const auto& base = later != index.constEnd() ? stored[later.value()] : stored[i];
        result.append(base.merged(incoming[i], true));
    }
    QSet<QString> incomingIds;
    incomingIds.reserve(incoming.size() - aligned);
    for (qsizetype i = aligned; i < incoming.size(); ++i) {
        const auto& entry = incoming[i];
        incomingIds.insert(entry.id);
        auto it = index.constFind(entry.id);
        if (it != index.constEnd()) {
            result.append(stored[it.value()].merged(entry, true));
        } else {
            result.append(entry);
        }
    }
    for (qsizetype i = aligned; i < stored.size(); ++i) {
        const auto& entry = stored[i];
        if (isLocalEntry(entry) && !incomingIds.contains(entry.id) && !repeatedIds.contains(entry.id)) {
            result.append(entry);
        }
    }
    sortByRequestTimestamp(result);
    return result;
}

std::optional<TrafficEntry> ProxyManager::storedEntry(const QString& id) const {
    for (const auto& entry : trafficStore_->entries()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<TrafficEntry> ProxyManager::entryFromCore(const QString& id) const {
    const QByteArray key = id.toUtf8();
    auto text = takeCoreString(ostrevo_get_entry(key.constData()));
    if (!text) {
        return std::nullopt;
    }
    return TrafficEntry::fromJsonText(*text);
}

void ProxyManager::markBreakpointCancelled(const QString& id) {
    if (!Platform::isMainThread()) {
        Platform::postMainWeak(this, [this, id] { markBreakpointCancelled(id); });
        return;
    }
    QList<TrafficEntry> entries = trafficStore_->entries();
    for (auto& entry : entries) {
        if (entry.id != id) {
            continue;
        }
        HttpResponse cancelled;
        cancelled.statusCode = 999;
        cancelled.statusText = QStringLiteral("Breakpoint Cancelled");
        if (entry.response) {
            cancelled.version = entry.response->version.isEmpty() ? QStringLiteral("HTTP/1.1")
                                                                   : entry.response->version;
            cancelled.headers = entry.response->headers;
            cancelled.body = entry.response->body;
            cancelled.timestamp = entry.response->timestamp;
        } else {
            cancelled.version = QStringLiteral("HTTP/1.1");
        }
        entry.response = std::move(cancelled);
        entry.breakpointUserAbort = true;
        trafficStore_->setEntries(std::move(entries));
        return;
    }
}

void ProxyManager::clearTraffic() {
    ostrevo_clear_traffic();
    resetCallbackPayload();
    Platform::onMainWeak(this, [this] { applyStoredEntries({}); });
}

// ---- Auxiliary services ----

std::optional<VpnStatus> VpnStatus::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto active = object.find("is_active");
    if (active == object.end() || !active->is_boolean()) {
        return std::nullopt;
    }
    VpnStatus status;
    status.isActive = active->get<bool>();
    auto optionalText = [&](const char* key, std::optional<QString>& out) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            return true;
        }
        if (!it->is_string()) {
            return false;
        }
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    if (!optionalText("vpn_type", status.vpnType) || !optionalText("interface", status.interface) ||
        !optionalText("warning", status.warning)) {
        return std::nullopt;
    }
    return status;
}

std::optional<DecodedBody> DecodedBody::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto label = Platform::Json::stringAt(object, "label");
    auto text = Platform::Json::stringAt(object, "text");
    auto isJson = Platform::Json::boolAt(object, "is_json");
    auto isBinary = Platform::Json::boolAt(object, "is_binary");
    if (!label || !text || !isJson || !isBinary) {
        return std::nullopt;
    }
    return DecodedBody{QString::fromStdString(*label), QString::fromStdString(*text), *isJson, *isBinary};
}

void ProxyManager::checkVPN() {
    Platform::runThenOnMain<std::optional<VpnStatus>>(
        this,
        [] () -> std::optional<VpnStatus> {
            auto text = takeCoreString(ostrevo_check_vpn());
            auto json = text ? Platform::Json::parse(*text) : std::nullopt;
            return json ? VpnStatus::fromJson(*json) : std::nullopt;
        },
        [this](std::optional<VpnStatus> status) {
            if (status) {
                vpnStatus_ = std::move(status);
                emit vpnStatusChanged();
            }
        });
}

void ProxyManager::refreshThrottling() {
    const quint64 latency = std::min<quint64>(ostrevo_get_network_latency_ms(), 60000);
    const quint64 loss = std::min<quint64>(ostrevo_get_packet_loss_percent(), 100);
    Platform::onMainWeak(this, [this, latency, loss] {
        simulatedNetworkLatencyMs_ = static_cast<qint64>(latency);
        emit simulatedNetworkLatencyMsChanged(simulatedNetworkLatencyMs_);
        simulatedPacketLossPercent_ = static_cast<qint64>(loss);
        emit simulatedPacketLossPercentChanged(simulatedPacketLossPercent_);
    });
}

void ProxyManager::setSimulatedLatency(qint64 milliseconds) {
    const qint64 clamped = std::clamp<qint64>(milliseconds, 0, 60000);
    ostrevo_set_network_latency_ms(static_cast<uint64_t>(clamped));
    Platform::onMainWeak(this, [this, clamped] {
        simulatedNetworkLatencyMs_ = clamped;
        emit simulatedNetworkLatencyMsChanged(clamped);
    });
}

void ProxyManager::setSimulatedPacketLoss(qint64 percent) {
    const qint64 clamped = std::clamp<qint64>(percent, 0, 100);
    ostrevo_set_packet_loss_percent(static_cast<uint64_t>(clamped));
    Platform::onMainWeak(this, [this, clamped] {
        simulatedPacketLossPercent_ = clamped;
        emit simulatedPacketLossPercentChanged(clamped);
    });
}

std::optional<DecodedBody> ProxyManager::decodeEntryBody(const QString& id) const {
    const QByteArray key = id.toUtf8();
    auto text = takeCoreString(ostrevo_decode_entry_body(key.constData()));
    if (!text) {
        return std::nullopt;
    }
    auto json = Platform::Json::parse(*text);
    if (!json) {
        return std::nullopt;
    }
    return DecodedBody::fromJson(*json);
}
