#pragma once

#include "Sidebar/SidebarViewServices.h"

#include <QWidget>

class AllSectionOutlineController;
class AppGroupsModel;
class TrafficEntriesStore;

// Hosts the All-apps outline while the All section is on screen: owns a fresh app grouping bound to the
// traffic store and hands every new list of groups and every new filter to the outline. Going away clears
// the app-group filter, so the traffic list is no longer narrowed by an app nobody sees.
class AllSectionPanelView : public QWidget {
    Q_OBJECT

public:
    AllSectionPanelView(const SidebarViewServices& services, TrafficEntriesStore& store,
                        QWidget* parent = nullptr, int quietMs = 400);
    ~AllSectionPanelView() override;

    AllSectionOutlineController& controller() const { return *controller_; }

private:
    void update();

    FilterManager& filters_;
    AppGroupsModel* groupsModel_ = nullptr;
    AllSectionOutlineController* controller_ = nullptr;
};
