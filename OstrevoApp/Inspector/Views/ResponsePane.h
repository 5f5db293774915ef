#pragma once

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/InspectorHelpers.h"
#include "Inspector/Views/DetailPane.h"

class DetailViewModeButton;
class HostInterception;
class TrafficDetailModel;
namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform

// The inspector's right half: the Header / Body / Raw tab bar with the "Response" tag, and the selected
// tab's view, its editor while a paused response is edited, or the pending placeholder.
class ResponsePane : public DetailPane {
    Q_OBJECT

public:
    // The chosen tab is remembered in settings.
    ResponsePane(TrafficDetailModel& model, const QString& storedTab, HostInterception* interception,
                 Platform::Scheduler& scheduler, Platform::UserDefaults& settings,
                 ResponseBodyViewFactory bodyView, QWidget* parent = nullptr);

    ResponseDetailTab selectedTab() const { return selectedResponseTab(lastResponseTab_); }
    void selectTab(ResponseDetailTab tab);
    DetailViewModeButton* tabButton(ResponseDetailTab tab) const;
    // Edit content only while a response is paused for editing and the binding holds one.
    bool showsEditContent() const;
    bool isDecodingBody() const;

private:
    void refresh();
    void rebuildContent() override;
    QString contentKey() const;
    // An undecrypted tunnel or HTTPS exchange: the Body and Raw tabs ask for interception instead.
    bool showsSslPrompt(const TrafficEntry& entry, const HttpResponse& response) const;
    QWidget* pendingPlaceholder();
    QWidget* rawEditor();

    TrafficDetailModel& model_;
    HostInterception* interception_;
    Platform::Scheduler& scheduler_;
    Platform::UserDefaults& settings_;
    ResponseBodyViewFactory bodyView_;
    QString lastResponseTab_;
};
