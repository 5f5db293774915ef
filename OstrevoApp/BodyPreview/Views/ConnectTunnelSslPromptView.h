#pragma once

#include <QMargins>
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // A pane too short for the roomy prompt drops its lock symbol and tightens its spacing, so its lines fit
    // whole rather than one cut through at the bottom.
    void fitHeight();
    int heightNeeded(bool compact);
    void applyCompact(bool compact);

    QString host_;
    bool isInnerHttpsRow_;
    HostInterception& interception_;
    State state_ = State::Hidden;
    QScrollArea* scroller_ = nullptr;
    QWidget* content_ = nullptr;
    PillButton* button_ = nullptr;
    QLabel* icon_ = nullptr;
    int roomySpacing_ = 16;
    QMargins roomyMargins_;
    QStringList texts_;
};
