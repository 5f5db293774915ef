#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class TrafficListViewModel;

// A strip over the traffic table that says when the list shows fewer rows than were captured for a reason
// nothing else on screen gives: a search whose field is hidden, or the imported HAR's group picked for the
// user. Each line has the way back. It takes no height when there is nothing to say.
class TrafficFilterNotice : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* harImportGroup = "HAR Import";

    explicit TrafficFilterNotice(TrafficListViewModel* viewModel, QWidget* parent = nullptr);

    QLabel* searchText() const { return searchText_; }
    QPushButton* clearSearchButton() const { return clearSearch_; }
    QLabel* importText() const { return importText_; }
    QPushButton* showAllButton() const { return showAll_; }

private:
    void refresh();

    QPointer<TrafficListViewModel> viewModel_;
    QWidget* searchRow_ = nullptr;
    QLabel* searchText_ = nullptr;
    QPushButton* clearSearch_ = nullptr;
    QWidget* importRow_ = nullptr;
    QLabel* importText_ = nullptr;
    QPushButton* showAll_ = nullptr;
};
