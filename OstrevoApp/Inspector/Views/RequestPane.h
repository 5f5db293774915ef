#pragma once

#include "Inspector/InspectorBodyViews.h"
#include "Inspector/InspectorHelpers.h"
#include "Inspector/Views/DetailPane.h"

#include <QPointer>
#include <functional>

class DetailViewModeButton;
namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform
class QLabel;
class QPushButton;
class QToolButton;
class RequestCurlTabView;
class RequestURLText;
class TrafficDetailModel;

// The inspector's left half: the URL with "Open in API Client", the Header / Body / Raw / cURL tab bar, and
// the selected tab's content, in view or edit mode.
class RequestPane : public DetailPane {
    Q_OBJECT

public:
    // The chosen tab is remembered in settings.
    RequestPane(TrafficDetailModel& model, const QString& storedTab, Platform::Scheduler& scheduler,
                Platform::UserDefaults& settings, RequestBodyViewFactory bodyView,
                std::function<void()> openInApiClient, QWidget* parent = nullptr);

    RequestDetailTab selectedTab() const { return selectedRequestTab(lastRequestTab_); }
    void selectTab(RequestDetailTab tab);
    RequestURLText* urlView() const { return url_; }
    QPushButton* apiClientButton() const { return apiClient_; }
    DetailViewModeButton* tabButton(RequestDetailTab tab) const;

    static QString urlText(const TrafficEntry& entry);
    static QString apiClientTitle() { return QStringLiteral("Open in API Client"); }
    // The URL keeps at least this width beside the whole "Open in API Client" button; with less the button
    // shows only its symbol.
    static constexpr int minimumURLWidth = 240;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildContent() override;
    QString contentKey() const;
    QWidget* makeBodyEditor();
    bool formatMenuFits() const;
    void fitApiClientButton();

    TrafficDetailModel& model_;
    Platform::Scheduler& scheduler_;
    Platform::UserDefaults& settings_;
    RequestBodyViewFactory bodyView_;
    QString lastRequestTab_;
    RequestURLText* url_ = nullptr;
    QPushButton* apiClient_ = nullptr;
    QWidget* headerBar_ = nullptr;
    int fullApiClientWidth_ = 0;
    QWidget* tabBar_ = nullptr;
    QToolButton* formatMenu_ = nullptr;
    QPointer<RequestCurlTabView> curlView_;
};
