#include "Sidebar/Views/AllSectionPanelView.h"

#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/Views/AllSectionOutlineController.h"

#include <QTreeView>
#include <QVBoxLayout>

AllSectionPanelView::AllSectionPanelView(const SidebarViewServices& services, TrafficEntriesStore& store,
                                         QWidget* parent, int quietMs)
    : QWidget(parent), filters_(services.filters) {
    setObjectName(QStringLiteral("allSectionPanel"));
    groupsModel_ = new AppGroupsModel(services.scheduler, this, quietMs);
    controller_ = new AllSectionOutlineController(services, store, this);
    groupsModel_->bind(store);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller_->outlineView());
    connect(groupsModel_, &AppGroupsModel::groupsChanged, this, &AllSectionPanelView::update);
    connect(&filters_, &FilterManager::appGroupFilterChanged, this, &AllSectionPanelView::update);
    update();
}

AllSectionPanelView::~AllSectionPanelView() {
    filters_.setAppGroupFilter(std::nullopt);
}

void AllSectionPanelView::update() {
    controller_->applyGroups(groupsModel_->groups(), filters_.appGroupFilter());
}
