#pragma once

#include <QString>
#include <QWidget>

class PillButton;
class QLabel;
class HostInterception;
class QScrollArea;

// Shown instead of a body for a CONNECT tunnel or an https exchange that is not decrypted: says whether SSL
// proxying is on for the host and offers to turn it on. Redraws whenever the rules change.
class ConnectTunnelSslPromptView : public QWidget {
    Q_OBJECT

public:
    ConnectTunnelSslPromptView(const QString& host, bool isInnerHttpsRow, HostInterception& interception,
                               QWidget* parent = nullptr);

    enum class State { Hidden, On, Off };
    State state() const { return state_; }
    // The visible texts, top to bottom (for tests and tools).
    QStringList texts() const;
    PillButton* enableButton() const { return button_; }

    void enableSslProxying();

private:
    void rebuild();

    QString host_;
    bool isInnerHttpsRow_;
    HostInterception& interception_;
    State state_ = State::Hidden;
    QScrollArea* scroller_ = nullptr;
    QWidget* content_ = nullptr;
    PillButton* button_ = nullptr;
    QStringList texts_;
};
