#include "Session/ProxyManager.h"

#include "CoreClient/CoreString.h"
#include "CoreClient/CoreWriteFailure.h"
#include "Platform/AppSupport.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "ostrevo_core.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

// The manager the core's traffic callback reaches; cleared when it goes, so a late callback is dropped. A
// callback holds the lock while it hands its bytes over, so the manager (and its feed and queue) cannot go in
// the middle of one: clearing it waits for those under way.
std::shared_mutex g_instanceMutex;
ProxyManager* g_instance = nullptr;

// Runs on the core's threads: copy and hand over, nothing else.
void trafficCallback(const uint8_t* bytes, size_t length) {
    if (!bytes || static_cast<std::ptrdiff_t>(length) < 1) {
        return;
    }
    std::shared_lock lock(g_instanceMutex);
    if (!g_instance) {
        return;
    }
    g_instance->handleTrafficBytes(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
}

} // namespace

ProxyManager::ProxyManager(Platform::Scheduler& scheduler) : scheduler_(&scheduler) {
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread()) {
        moveToThread(app->thread());
    }
    feed_ = new TrafficFeed(scheduler.slicePool(), this);
    connect(feed_, &TrafficFeed::published, this, &ProxyManager::trafficUpdateChanged);
    // Asked on the turn of the push that may have brought it, so no other thread is woken for it.
    feed_->setAfterPush([self = QPointer<ProxyManager>(this)] {
        auto notice = takeCoreText(ostrevo_take_body_file_notice());
        if (notice && !notice->trimmed().isEmpty()) {
            Platform::postMain([self, notice] {
                if (self) {
                    self->showBodyFileNotice(notice);
                }
            });
        }
    });
    std::unique_lock lock(g_instanceMutex);
    g_instance = this;
}

ProxyManager::~ProxyManager() {
    {
        std::unique_lock lock(g_instanceMutex);
        if (g_instance == this) {
            g_instance = nullptr;
        }
    }
    // What listens may already be gone: the core is stopped without telling anyone.
    const QSignalBlocker quiet(this);
    stopProxy();
}

void ProxyManager::initialise(Platform::Scheduler& scheduler) {
    if (initialiseCalled_) {
        return;
    }
    initialiseCalled_ = true;
    scheduler_ = &scheduler;
    const QByteArray rulesPath = Platform::applicationSupportFile("ssl_mitm_rules.json").toUtf8();
    ostrevo_set_ssl_mitm_rules_path(rulesPath.constData());

    if (ostrevo_init(9090) != 0) {
        // A CA that could not be written to disk is told like any other file that could not be saved.
        CoreWriteFailure::reportIfAny();
        Platform::postMainWeak(this, [this] { setErrorMessage(QStringLiteral("Failed to initialize proxy server")); });
    } else {
        Platform::onMainWeak(this, [this] {
            isCoreInitialised_ = true;
            emit coreInitialised();
        });
    }

    ostrevo_set_traffic_callback(&trafficCallback);

    // The worker only reads the core: a manager that goes meanwhile is not touched from there (a pointer
    // checked on another thread may be gone the next moment); the text is applied on the main thread.
    auto pem = std::make_shared<std::optional<QString>>();
    scheduler.background(
        this, [pem] { *pem = takeCoreText(ostrevo_get_ca_cert()); },
        [this, pem] {
            if (*pem && caCertificate_ != **pem) {
                caCertificate_ = **pem;
                emit caCertificateChanged();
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
    scheduler().after(1000, this, [self, cancelled] {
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
    stopUpdateTimer();
    ostrevo_set_traffic_callback(nullptr);
    emit stopped();
}

quint16 ProxyManager::listeningPort() const {
    return ostrevo_get_port();
}

Platform::Scheduler& ProxyManager::scheduler() {
    return *scheduler_;
}

void ProxyManager::startUpdateTimer() {
    stopUpdateTimer();
    scheduleTick();
    syncIfStale();
}

void ProxyManager::scheduleTick() {
    updateTick_ = scheduler().after(static_cast<int>(updateInterval * 1000), this, [this] {
        syncIfStale();
        if (updateTick_) {
            scheduleTick();
        }
    });
}

void ProxyManager::stopUpdateTimer() {
    if (updateTick_) {
        updateTick_->cancel();
        updateTick_.reset();
    }
}

void ProxyManager::syncIfStale() {
    if (!isRunning_) {
        return;
    }
    // Pushes are numbered, so a quiet list is not a stale one: reading a large list whole every tick would only
    // keep an idle app busy. The feed reads it only when a number shows a push missed.
    feed_->checkPushNumber();
    // A limit met by the last exchanges before a quiet moment is told too.
    checkBodyFileNotice();
}

double ProxyManager::secondsSinceLastCallback() { return feed_->secondsSinceLastPayload(); }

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

void ProxyManager::setBodyFileLimit(quint64 bytes) {
    ostrevo_set_body_file_limit(static_cast<uint64_t>(bytes));
    if (bodyFileLimit_ != bytes) {
        bodyFileLimit_ = bytes;
        emit bodyFileLimitChanged(bytes);
    }
}

void ProxyManager::dismissBodyFileNotice() {
    if (bodyFileNotice_) {
        bodyFileNotice_.reset();
        emit bodyFileNoticeChanged();
    }
}

void ProxyManager::checkBodyFileNotice() {
    if (!isRunning_ || bodyFileCheckRunning_->load()) {
        return;
    }
    const quint64 now = scheduler().nowMs();
    if (lastBodyFileCheckMs_ && now - *lastBodyFileCheckMs_ < 1000) {
        return;
    }
    lastBodyFileCheckMs_ = now;
    bodyFileCheckRunning_->store(true);
    // The answer comes back to the main thread only when there is a notice: nearly always there is none,
    // and a turn of the main thread per check would cost more than the check.
    QPointer<ProxyManager> self(this);
    scheduler().background(
        nullptr,
        [self, running = bodyFileCheckRunning_] {
            std::optional<QString> notice = takeCoreText(ostrevo_take_body_file_notice());
            running->store(false);
            if (!notice || notice->trimmed().isEmpty()) {
                return;
            }
            Platform::postMain([self, notice = std::move(notice)] {
                if (self) {
                    self->showBodyFileNotice(notice);
                }
            });
        },
        {});
}

void ProxyManager::showBodyFileNotice(const std::optional<QString>& notice) {
    // The core tells it once: shown until dismissed.
    if (notice && !notice->trimmed().isEmpty()) {
        bodyFileNotice_ = notice;
        emit bodyFileNoticeChanged();
    }
}

void ProxyManager::setSimulatedPacketLoss(qint64 percent) {
    const qint64 clamped = std::clamp<qint64>(percent, 0, 100);
    ostrevo_set_packet_loss_percent(static_cast<uint64_t>(clamped));
    Platform::onMainWeak(this, [this, clamped] {
        simulatedPacketLossPercent_ = clamped;
        emit simulatedPacketLossPercentChanged(clamped);
    });
}
