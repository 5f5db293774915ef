#pragma once

#include <QFrame>

class ProxyOnboardingModel;
class QLabel;
class QPushButton;

// Device targets: the host picked in the traffic list, and the button that pins and decrypts it.
class TrackHostPanel : public QFrame {
    Q_OBJECT

public:
    TrackHostPanel(ProxyOnboardingModel& model, QWidget* parent = nullptr);

    void refresh();

    QLabel* hint() const { return hint_; }
    QLabel* hostChip() const { return chip_; }
    QLabel* trackedLabel() const { return tracked_; }
    QPushButton* trackButton() const { return track_; }

private:
    ProxyOnboardingModel& model_;
    QLabel* hint_ = nullptr;
    QLabel* chip_ = nullptr;
    QLabel* tracked_ = nullptr;
    QLabel* trackedIcon_ = nullptr;
    QPushButton* track_ = nullptr;
};
