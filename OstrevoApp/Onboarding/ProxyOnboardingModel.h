#pragma once

#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/TargetOption.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The state and the reactions of the first-run setup: the chosen target, the phase, the four step flags, the
// tracked host and the toast. The view draws it and forwards its buttons here. Main thread only.
class ProxyOnboardingModel : public QObject {
    Q_OBJECT

public:
    enum class FlowPhase { chooseDevice, deviceSetup };

    // Delays of the flow, in milliseconds.
    static constexpr int simulatorInstallDelayKnownCaMs = 120;
    static constexpr int simulatorInstallDelayUnknownCaMs = 550;
    static constexpr int toastDurationMs = 1300;
    static constexpr int relaunchDelayMs = 450;
    static constexpr int certificateStepSheetDelayMs = 220;
    static constexpr int trafficTabSheetDelayMs = 150;
    static constexpr int entriesThrottleMs = 400;

    ProxyOnboardingModel(OnboardingServices services, OnboardingPanePlacement placement,
                         QObject* parent = nullptr);

    OnboardingPanePlacement placement() const { return placement_; }
    FlowPhase flowPhase() const { return flowPhase_; }
    bool phaseForward() const { return phaseForward_; }
    TargetOption selectedTarget() const { return selectedTarget_; }
    bool certDone() const { return certDone_; }
    bool proxyDone() const { return proxyDone_; }
    bool pinnedDone() const { return pinnedDone_; }
    bool sslDone() const { return sslDone_; }
    bool isEnablingProxy() const { return isEnablingProxy_; }
    const std::optional<QString>& proxyError() const { return proxyError_; }
    // False where the desktop has no proxy setting: the step then shows the address to set by hand.
    bool systemProxyManaged() const;
    static QString manualProxyInstructions();
    static QString manualProxyCommand();
    const std::optional<QString>& successToast() const { return successToast_; }
    quint64 physicalDetectionStartedAtMs() const { return physicalDetectionStartedAtMs_; }
    quint64 physicalTrafficBaselineMs() const { return physicalTrafficBaselineMs_; }
    const QString& selectedTrafficHostForTrack() const { return selectedTrafficHostForTrack_; }
    bool physicalCertificateManualDone() const { return physicalCertificateManualDone_; }

    // The view came on screen.
    void appear();

    // Flow.
    void selectTarget(TargetOption option);
    void goBackToDeviceSelection();
    void dismissOnboarding();
    void trackSelectedHost();
    void showToast(const QString& text);
    void beginDetectionWindow();
    void resetTrackingState();
    void consumeTrafficHostPick();
    void relaunchApplication();

    // Probes.
    void probeCertificate();
    void refreshCompletion();
    bool allStepsDone() const;
    // The tracked host: selectedTrafficHostForTrack trimmed and lower-cased.
    QString trackedHost() const;
    bool trackedHostIsPinned() const;
    bool trackedHostIsDecrypted() const;
    bool trackedHostIsTracked() const;
    bool iosTrafficSeen() const;
    bool androidTrafficSeen() const;

    // Checklist actions.
    void runCertificateStep();
    void openCertificateInstaller(TargetOption target);
    void enableSystemProxy();
    void applySystemProxyResult(bool success, const std::optional<QString>& message);
    void runPinStep();
    void runSslStep();
    void performAfterLeavingSheet(std::function<void()> action, int delayMs);
    void setCertificateManuallyDone(bool value);
    // The checkboxes of the browser's pin and SSL steps write the flags directly.
    void setPinnedDone(bool value);
    void setSslDone(bool value);

    // Sets the tracked host as a pick would; the view's tests and screenshots use it.
    void setSelectedTrafficHostForTrack(const QString& host);

signals:
    // Any state field changed; views redraw from the getters.
    void changed();
    void flowPhaseChanged();
    void selectedTargetChanged();

private:
    void setFlowPhase(FlowPhase phase);
    void setSelectedTarget(TargetOption target);
    // One of the four step flags; changed is emitted only when it changes.
    void setStepDone(bool& step, bool value);
    void setCertDone(bool value);
    void setProxyDone(bool value);
    void setSuccessToast(std::optional<QString> toast);
    void fetchTraffic();
    // Shows the traffic tab, once a modal sheet has closed; true when the sheet was left (no toast then).
    bool showTrafficTab();
    // Reactions to changes, run after the action that caused them has finished.
    void runPendingReactions();
    void onTargetChanged(TargetOption oldTarget, TargetOption newTarget);
    void onPhaseChanged();
    void onEntriesChanged();
    void deliverEntriesChange();
    void onPinCountMaybeChanged();
    void onPatternCountMaybeChanged();

    OnboardingServices services_;
    OnboardingPanePlacement placement_;

    FlowPhase flowPhase_ = FlowPhase::chooseDevice;
    bool phaseForward_ = true;
    TargetOption selectedTarget_ = TargetOption::iosSimulator;
    bool certDone_ = false;
    bool proxyDone_ = false;
    bool pinnedDone_ = false;
    bool sslDone_ = false;
    bool isEnablingProxy_ = false;
    std::optional<QString> proxyError_;
    std::optional<QString> successToast_;
    quint64 physicalDetectionStartedAtMs_ = 0;
    quint64 physicalTrafficBaselineMs_ = 0;
    QString selectedTrafficHostForTrack_;
    bool physicalCertificateManualDone_ = false;

    // Changes waiting for their reaction.
    std::optional<TargetOption> targetChangedFrom_;
    bool phaseChanged_ = false;
    bool hostChanged_ = false;
    int reactionDepth_ = 0;
    // Entries throttle: a delivery opens a window, changes inside it are delivered once at its end.
    bool entriesWindowOpen_ = false;
    bool entriesChangedInWindow_ = false;
    qsizetype pinCount_ = 0;
    qsizetype patternCount_ = 0;
    // Tool probes hand back results only while they are still the latest of their kind.
    quint64 certificateProbeGeneration_ = 0;
    quint64 proxyStatusGeneration_ = 0;
};
