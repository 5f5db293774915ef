#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;
class NavigationManager;
class TrafficListViewModel;
class TrafficSearchField;

// The bar at the top of the content column: the traffic search field in the traffic workspace while the
// search is visible and the traffic list is on screen, the way back to the traffic list in the settings
// workspace, and nothing at all (no height) otherwise. Above either, until dismissed, what the proxy said
// once of its capture (its body file reached its limit).
class ProxyStatusBar : public QWidget {
    Q_OBJECT

public:
    enum class Content { collapsed, searchField, settingsHeader };

    // The search text is the view model's (never null); isInTrafficColumn tells where the bar sits and
    // changes nothing of its drawing.
    ProxyStatusBar(TrafficListViewModel* viewModel, bool isInTrafficColumn, QWidget* parent = nullptr);

    Content content() const { return content_; }
    bool isInTrafficColumn() const { return isInTrafficColumn_; }
    TrafficSearchField* searchField() const { return searchField_; }
    QPushButton* trafficButton() const { return trafficButton_; }
    // The proxy's notice, hidden without one.
    QLabel* noticeLabel() const { return noticeLabel_; }
    QPushButton* noticeDismissButton() const { return noticeDismiss_; }

signals:
    void contentChanged(ProxyStatusBar::Content content);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshNotice();
    void dismissSearch();

    QPointer<TrafficListViewModel> viewModel_;
    NavigationManager& navigation_;
    bool isInTrafficColumn_;
    Content content_ = Content::collapsed;
    QWidget* contentRow_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QPushButton* noticeDismiss_ = nullptr;
    QWidget* settingsRow_ = nullptr;
    QPushButton* trafficButton_ = nullptr;
    TrafficSearchField* searchField_ = nullptr;
    QWidget* searchRow_ = nullptr;
};
