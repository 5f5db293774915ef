#include "Onboarding/ProxyOnboardingModel.h"

#include "Certificates/CaTrustProbes.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Onboarding/CertificateInstallerOpener.h"
#include "Onboarding/OnboardingActionScope.h"
#include "Onboarding/OnboardingProbes.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"
#include "SystemProxy/ManualProxyService.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QPointer>

#define ONBOARDING_ACTION OnboardingActionScope scope(reactionDepth_, [this] { runPendingReactions(); })

ProxyOnboardingModel::ProxyOnboardingModel(OnboardingServices services, OnboardingPanePlacement placement,
                                           QObject* parent)
    : QObject(parent), services_(std::move(services)), placement_(placement),
      // Without a Mac there is no simulator: the browser and the desktop's apps come first.
      selectedTarget_(Platform::hasIOSSimulator() ? TargetOption::iosSimulator : TargetOption::browser) {
    pinCount_ = services_.pins.pinnedPatterns().size();
    patternCount_ = services_.interception.patterns().size();
    connect(&services_.pins, &PinManager::pinnedPatternsChanged, this,
            &ProxyOnboardingModel::onPinCountMaybeChanged);
    connect(&services_.interception, &SslMitmRulesManager::patternsChanged, this,
            &ProxyOnboardingModel::onPatternCountMaybeChanged);
    connect(&services_.proxy.trafficStore(), &TrafficEntriesStore::entriesChanged, this,
            &ProxyOnboardingModel::onEntriesChanged);
    connect(&services_.proxy, &ProxyManager::isRunningChanged, this, [this] {
        ONBOARDING_ACTION;
        refreshCompletion();
    });
    connect(&services_.navigation, &NavigationManager::trafficHostPickChanged, this, [this] {
        if (services_.navigation.trafficHostPick()) {
            ONBOARDING_ACTION;
            consumeTrafficHostPick();
        }
    });
    const auto probeAgain = [this] {
        ONBOARDING_ACTION;
        probeCertificate();
    };
    CaTrustEvents& trust = services_.setupMenu.caTrustEvents();
    connect(&trust, &CaTrustEvents::simulatorTrustsCA, this, probeAgain);
    connect(&trust, &CaTrustEvents::deviceTookCA, this, probeAgain);
    connect(&trust, &CaTrustEvents::trustChanged, this, probeAgain);
    // The sheet may have installed the CA, or the user trusted it by hand while it was open.
    connect(&services_.setupMenu, &SetupMenuCoordinator::isShowingDesktopCertificateGuideChanged, this,
            [this](bool showing) {
                if (!showing) {
                    ONBOARDING_ACTION;
                    probeCertificate();
                }
            });
}

// MARK: state

void ProxyOnboardingModel::setFlowPhase(FlowPhase phase) {
    if (flowPhase_ == phase) {
        return;
    }
    flowPhase_ = phase;
    phaseChanged_ = true;
    emit flowPhaseChanged();
    emit changed();
}

void ProxyOnboardingModel::setSelectedTarget(TargetOption target) {
    if (selectedTarget_ == target) {
        return;
    }
    if (!targetChangedFrom_) {
        targetChangedFrom_ = selectedTarget_;
    }
    selectedTarget_ = target;
    emit selectedTargetChanged();
    emit changed();
}

void ProxyOnboardingModel::setStepDone(bool& step, bool value) {
    if (step != value) {
        step = value;
        emit changed();
    }
}

void ProxyOnboardingModel::setCertDone(bool value) {
    setStepDone(certDone_, value);
}

void ProxyOnboardingModel::setProxyDone(bool value) {
    setStepDone(proxyDone_, value);
}

void ProxyOnboardingModel::setPinnedDone(bool value) {
    setStepDone(pinnedDone_, value);
}

void ProxyOnboardingModel::setSslDone(bool value) {
    setStepDone(sslDone_, value);
}

void ProxyOnboardingModel::setSuccessToast(std::optional<QString> toast) {
    successToast_ = std::move(toast);
    emit changed();
}

void ProxyOnboardingModel::setSelectedTrafficHostForTrack(const QString& host) {
    ONBOARDING_ACTION;
    if (selectedTrafficHostForTrack_ == host) {
        return;
    }
    selectedTrafficHostForTrack_ = host;
    hostChanged_ = true;
    emit changed();
}

// MARK: reactions

void ProxyOnboardingModel::runPendingReactions() {
    // The target's reaction goes before the phase's, so a pick taken by the phase survives the target's
    // reset.
    for (;;) {
        if (targetChangedFrom_) {
            const TargetOption oldTarget = *targetChangedFrom_;
            targetChangedFrom_.reset();
            if (oldTarget != selectedTarget_) {
                onTargetChanged(oldTarget, selectedTarget_);
            }
        } else if (phaseChanged_) {
            phaseChanged_ = false;
            onPhaseChanged();
        } else if (hostChanged_) {
            hostChanged_ = false;
            if (OnboardingTargets::isDeviceTarget(selectedTarget_)) {
                refreshCompletion();
            }
        } else {
            return;
        }
    }
}

void ProxyOnboardingModel::onTargetChanged(TargetOption oldTarget, TargetOption newTarget) {
    beginDetectionWindow();
    const bool oldIsDevice = OnboardingTargets::isDeviceTarget(oldTarget);
    const bool newIsDevice = OnboardingTargets::isDeviceTarget(newTarget);
    if (newIsDevice && (!oldIsDevice || oldTarget != newTarget)) {
        resetTrackingState();
        services_.startFunnel();
    }
    if (oldIsDevice && !newIsDevice) {
        resetTrackingState();
    }
    probeCertificate();
    refreshCompletion();
}

void ProxyOnboardingModel::onPhaseChanged() {
    if (flowPhase_ == FlowPhase::deviceSetup && OnboardingTargets::isDeviceTarget(selectedTarget_) &&
        services_.navigation.trafficHostPick()) {
        consumeTrafficHostPick();
    }
}

void ProxyOnboardingModel::onEntriesChanged() {
    if (entriesWindowOpen_) {
        entriesChangedInWindow_ = true;
        return;
    }
    deliverEntriesChange();
}

void ProxyOnboardingModel::deliverEntriesChange() {
    entriesWindowOpen_ = true;
    entriesChangedInWindow_ = false;
    services_.scheduler.after(entriesThrottleMs, this, [this] {
        entriesWindowOpen_ = false;
        if (entriesChangedInWindow_) {
            deliverEntriesChange();
        }
    });
    if (selectedTarget_ == TargetOption::iosDevice || selectedTarget_ == TargetOption::android) {
        ONBOARDING_ACTION;
        refreshCompletion();
    }
}

void ProxyOnboardingModel::onPinCountMaybeChanged() {
    const qsizetype count = services_.pins.pinnedPatterns().size();
    if (count != pinCount_) {
        pinCount_ = count;
        ONBOARDING_ACTION;
        refreshCompletion();
    }
}

void ProxyOnboardingModel::onPatternCountMaybeChanged() {
    const qsizetype count = services_.interception.patterns().size();
    if (count != patternCount_) {
        patternCount_ = count;
        ONBOARDING_ACTION;
        refreshCompletion();
    }
}

bool ProxyOnboardingModel::systemProxyManaged() const {
    return !services_.systemProxyManaged || services_.systemProxyManaged();
}

QString ProxyOnboardingModel::manualProxyInstructions() {
    return ManualProxyService::instructions(QLatin1String(SystemProxyManager::proxyAddress),
                                            QLatin1String(SystemProxyManager::proxyPort));
}

QString ProxyOnboardingModel::manualProxyCommand() {
    return ManualProxyService::exportCommand(QLatin1String(SystemProxyManager::proxyAddress),
                                             QLatin1String(SystemProxyManager::proxyPort));
}

// MARK: flow

void ProxyOnboardingModel::appear() {
    ONBOARDING_ACTION;
    beginDetectionWindow();
    probeCertificate();
    refreshCompletion();
    if (flowPhase_ == FlowPhase::deviceSetup && OnboardingTargets::isDeviceTarget(selectedTarget_)) {
        services_.startFunnel();
    }
    fetchTraffic();
}

void ProxyOnboardingModel::fetchTraffic() {
    services_.proxy.fetchFilteredTraffic();
}

void ProxyOnboardingModel::selectTarget(TargetOption option) {
    ONBOARDING_ACTION;
    phaseForward_ = true;
    setSelectedTarget(option);
    setFlowPhase(FlowPhase::deviceSetup);
    if (OnboardingTargets::isDeviceTarget(option)) {
        services_.startFunnel();
    }
    beginDetectionWindow();
    probeCertificate();
    refreshCompletion();
    fetchTraffic();
    if (option == TargetOption::iosSimulator) {
        if (!services_.proxy.isRunning()) {
            services_.proxy.startProxy();
        }
        const int delay = CertificateInstallerOpener::caCertificateKnown(services_.proxy)
                              ? simulatorInstallDelayKnownCaMs
                              : simulatorInstallDelayUnknownCaMs;
        QPointer<ProxyOnboardingModel> self(this);
        services_.scheduler.after(delay, nullptr, [install = services_.installCAOnSimulator, self] {
            install([self] {
                if (self) {
                    self->probeCertificate();
                }
            });
        });
    }
}

void ProxyOnboardingModel::goBackToDeviceSelection() {
    ONBOARDING_ACTION;
    phaseForward_ = false;
    setFlowPhase(FlowPhase::chooseDevice);
}

void ProxyOnboardingModel::dismissOnboarding() {
    services_.navigation.setOnboardingPresented(false);
}

void ProxyOnboardingModel::trackSelectedHost() {
    ONBOARDING_ACTION;
    const QString host = trackedHost();
    if (host.isEmpty()) {
        return;
    }
    const bool pinned = services_.pins.pin(host, host, std::nullopt);
    services_.interception.enableSslForHost(host);
    services_.navigation.setSelectedTab(0);
    showToast(pinned ? QStringLiteral("Tracking ") + host + QStringLiteral(" \u2014 pinned & SSL decrypt on")
                     : QStringLiteral("SSL decrypt on for ") + host);
    refreshCompletion();
    // Not tied to this view: the relaunch follows even when onboarding closed in the meantime.
    services_.scheduler.after(relaunchDelayMs, nullptr, services_.relaunch);
}

void ProxyOnboardingModel::showToast(const QString& text) {
    setSuccessToast(text);
    // Cleared by its own timer whatever toast is shown by then.
    services_.scheduler.after(toastDurationMs, this, [this] { setSuccessToast(std::nullopt); });
}

void ProxyOnboardingModel::beginDetectionWindow() {
    physicalDetectionStartedAtMs_ = services_.scheduler.nowMs();
    const TrafficEntryList& entries = services_.proxy.trafficStore().entries();
    physicalTrafficBaselineMs_ = entries.isEmpty() ? 0 : entries.last().request.timestamp;
}

void ProxyOnboardingModel::resetTrackingState() {
    ONBOARDING_ACTION;
    setSelectedTrafficHostForTrack(QString());
    physicalCertificateManualDone_ = false;
    setCertDone(false);
    setProxyDone(false);
    setPinnedDone(false);
    setSslDone(false);
    emit changed();
}

void ProxyOnboardingModel::consumeTrafficHostPick() {
    ONBOARDING_ACTION;
    if (flowPhase_ != FlowPhase::deviceSetup || !OnboardingTargets::isDeviceTarget(selectedTarget_)) {
        return;
    }
    const std::optional<OnboardingTrafficHostPick> pick = services_.navigation.trafficHostPick();
    if (!pick) {
        return;
    }
    services_.navigation.setTrafficHostPick(std::nullopt);
    setSelectedTrafficHostForTrack(pick->host);
    refreshCompletion();
}

void ProxyOnboardingModel::relaunchApplication() {
    if (services_.relaunch) {
        services_.relaunch();
    }
}

// MARK: probes

void ProxyOnboardingModel::probeCertificate() {
    const quint64 generation = ++certificateProbeGeneration_;
    const TargetOption target = selectedTarget_;
    const quint64 windowStart = physicalDetectionStartedAtMs_;
    Platform::UserDefaults& defaults = services_.settings;
    switch (target) {
    case TargetOption::iosDevice:
        setCertDone(physicalCertificateManualDone_ ||
                    OnboardingProbes::deviceSignalCounts(
                        iosProfileFetchedAtMs(defaults), windowStart,
                        defaults.boolValue(QLatin1String(CaTrust::iosProfileFetchedKey))));
        return;
    case TargetOption::android:
        setCertDone(physicalCertificateManualDone_ ||
                    OnboardingProbes::deviceSignalCounts(
                        androidDERExportedAtMs(defaults), windowStart,
                        defaults.boolValue(QLatin1String(CaTrust::androidDERExportedKey))));
        return;
    case TargetOption::iosSimulator:
        if (physicalCertificateManualDone_) {
            setCertDone(true);
            return;
        }
        break;
    case TargetOption::browser:
        break;
    }
    // The keychain and simulator tools run on a worker; their answer counts only for the probe it belongs to.
    const std::optional<QString> caPem = services_.proxy.caCertificate();
    auto result = std::make_shared<bool>(false);
    services_.scheduler.background(
        this,
        [result, target, caPem, store = services_.caTrust, settings = &services_.settings] {
            *result = target == TargetOption::browser
                          ? store && OnboardingProbes::computerTrustsCA(*store, caPem)
                          : OnboardingProbes::simulatorTrustsCA(*settings, caPem);
        },
        [this, result, generation, target, windowStart] {
            if (generation == certificateProbeGeneration_ && target == selectedTarget_ &&
                windowStart == physicalDetectionStartedAtMs_) {
                setCertDone(*result);
            }
        });
}

void ProxyOnboardingModel::refreshCompletion() {
    switch (selectedTarget_) {
    case TargetOption::iosSimulator:
        setProxyDone(services_.proxy.isRunning());
        setPinnedDone(trackedHostIsPinned());
        setSslDone(trackedHostIsDecrypted());
        return;
    case TargetOption::iosDevice:
    case TargetOption::android:
        setPinnedDone(trackedHostIsPinned());
        setSslDone(trackedHostIsDecrypted());
        // Traffic completes the proxy step; only a target change takes it back.
        if (selectedTarget_ == TargetOption::iosDevice ? iosTrafficSeen() : androidTrafficSeen()) {
            setProxyDone(true);
        }
        return;
    case TargetOption::browser: {
        setPinnedDone(!services_.pins.pinnedPatterns().isEmpty());
        setSslDone(services_.interception.mode() == SslMitmRulesManager::Mode::includeOnly &&
                   !services_.interception.patterns().isEmpty());
        setProxyDone(false);
        const quint64 generation = ++proxyStatusGeneration_;
        QPointer<ProxyOnboardingModel> self(this);
        services_.checkSystemProxy([self, generation](bool active) {
            if (self && generation == self->proxyStatusGeneration_ &&
                self->selectedTarget_ == TargetOption::browser) {
                self->setProxyDone(active);
            }
        });
        return;
    }
    }
}

bool ProxyOnboardingModel::allStepsDone() const {
    if (!certDone_ || !proxyDone_) {
        return false;
    }
    if (OnboardingTargets::isDeviceTarget(selectedTarget_)) {
        return trackedHostIsPinned() && trackedHostIsDecrypted();
    }
    return pinnedDone_ && sslDone_;
}

QString ProxyOnboardingModel::trackedHost() const {
    return SslMitmRulesManager::normalize(selectedTrafficHostForTrack_);
}

bool ProxyOnboardingModel::trackedHostIsPinned() const {
    const QString host = trackedHost();
    if (host.isEmpty()) {
        return false;
    }
    for (const PinnedPattern& pattern : services_.pins.pinnedPatterns()) {
        if (SslMitmRulesManager::normalize(pattern.domain) == host) {
            return true;
        }
    }
    return false;
}

bool ProxyOnboardingModel::trackedHostIsDecrypted() const {
    const QString host = trackedHost();
    return !host.isEmpty() && services_.interception.isSslMitmEnabled(host);
}

bool ProxyOnboardingModel::trackedHostIsTracked() const {
    return trackedHostIsPinned() && trackedHostIsDecrypted();
}

bool ProxyOnboardingModel::iosTrafficSeen() const {
    return OnboardingProbes::iosTrafficSeen(services_.proxy.isRunning(),
                                            services_.proxy.trafficStore().entries(),
                                            physicalTrafficBaselineMs_, certDone_);
}

bool ProxyOnboardingModel::androidTrafficSeen() const {
    return OnboardingProbes::androidTrafficSeen(
        services_.proxy.isRunning(), services_.proxy.trafficStore().entries(), physicalTrafficBaselineMs_);
}

// MARK: checklist actions

void ProxyOnboardingModel::runCertificateStep() {
    const TargetOption target = selectedTarget_;
    OnboardingServices services = services_;
    performAfterLeavingSheet([services, target] { CertificateInstallerOpener::open(services, target); },
                             certificateStepSheetDelayMs);
}

void ProxyOnboardingModel::openCertificateInstaller(TargetOption target) {
    CertificateInstallerOpener::open(services_, target);
}

void ProxyOnboardingModel::enableSystemProxy() {
    isEnablingProxy_ = true;
    proxyError_.reset();
    emit changed();
    if (!services_.proxy.isRunning()) {
        services_.proxy.startProxy();
    }
    QPointer<ProxyOnboardingModel> self(this);
    services_.enableSystemProxy([self](bool success, std::optional<QString> message) {
        if (self) {
            self->applySystemProxyResult(success, message);
        }
    });
}

void ProxyOnboardingModel::applySystemProxyResult(bool success, const std::optional<QString>& message) {
    ONBOARDING_ACTION;
    isEnablingProxy_ = false;
    if (success) {
        setProxyDone(true);
        showToast(QStringLiteral("System proxy enabled"));
    } else {
        // A failure never shows as a blank line.
        proxyError_ = message && !message->trimmed().isEmpty()
                          ? *message
                          : QStringLiteral("Failed to enable system proxy.");
    }
    emit changed();
}

bool ProxyOnboardingModel::showTrafficTab() {
    if (placement_ == OnboardingPanePlacement::modalSheet) {
        dismissOnboarding();
        NavigationManager* navigation = &services_.navigation;
        services_.scheduler.after(trafficTabSheetDelayMs, nullptr,
                                  [navigation] { navigation->setSelectedTab(0); });
        return true;
    }
    services_.navigation.setSelectedTab(0);
    return false;
}

void ProxyOnboardingModel::runPinStep() {
    if (showTrafficTab()) {
        return;
    }
    // Only device targets have the Track panel; the browser's hosts are pinned from the row's menu.
    showToast(selectedTarget_ == TargetOption::browser
                  ? QStringLiteral("Right-click a row and choose Pin Domain.")
                  : Platform::platformText(
                        QStringLiteral("Select a row, then tap Track in setup to pin and decrypt.")));
}

void ProxyOnboardingModel::runSslStep() {
    // The step's title promises SSL for the pinned hosts: with hosts pinned it does exactly that here.
    if (selectedTarget_ == TargetOption::browser && !services_.pins.pinnedPatterns().isEmpty()) {
        ONBOARDING_ACTION;
        for (const PinnedPattern& pattern : services_.pins.pinnedPatterns()) {
            services_.interception.enableSslForHost(pattern.domain);
        }
        refreshCompletion();
        showToast(QStringLiteral("SSL decrypt on for pinned hosts"));
        return;
    }
    if (showTrafficTab()) {
        return;
    }
    showToast(selectedTarget_ == TargetOption::browser
                  ? QStringLiteral("Right-click a row and choose Enable SSL proxying for this host.")
                  : Platform::platformText(
                        QStringLiteral("Select a row, then tap Track in setup to enable SSL decrypt.")));
}

void ProxyOnboardingModel::performAfterLeavingSheet(std::function<void()> action, int delayMs) {
    if (placement_ == OnboardingPanePlacement::modalSheet) {
        dismissOnboarding();
        services_.scheduler.after(delayMs, nullptr, std::move(action));
        return;
    }
    services_.scheduler.after(0, nullptr, std::move(action));
}

void ProxyOnboardingModel::setCertificateManuallyDone(bool value) {
    ONBOARDING_ACTION;
    physicalCertificateManualDone_ = value;
    emit changed();
    probeCertificate();
}
