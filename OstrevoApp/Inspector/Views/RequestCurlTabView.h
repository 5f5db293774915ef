#pragma once

#include "Traffic/TrafficEntry.h"

#include <QScrollArea>
#include <QString>
#include <memory>

class EntryReader;
namespace Platform {
class Scheduler;
}
class QLabel;

// The cURL command of a captured request: the core's full copy of the request when it has one (read off the
// main thread), else the request the pane holds, always with the pane's host and scheme. Refreshed when
// shown and when the exchange changes, not when the same exchange's request changes.
class RequestCurlTabView : public QScrollArea {
    Q_OBJECT

public:
    RequestCurlTabView(const QString& entryId, const HttpRequest& request, const QString& host,
                       const QString& scheme, const EntryReader* reader, Platform::Scheduler& scheduler,
                       QWidget* parent = nullptr);

    const QString& command() const { return command_; }
    QString entryId() const { return entryId_; }
    // Another exchange (refreshes) or the same one with a newer request (keeps the command).
    void setExchange(const QString& entryId, const HttpRequest& request, const QString& host,
                     const QString& scheme);
    // Makes the area show a command: selectable monospaced text on the base colour, as the area's widget.
    static QLabel* showCommandIn(QScrollArea* area);

signals:
    void commandChanged(const QString& command);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCommand();
    void setCommand(const QString& command);

    QString entryId_;
    HttpRequest request_;
    QString host_;
    QString scheme_;
    const EntryReader* reader_ = nullptr;
    Platform::Scheduler& scheduler_;
    QString command_;
    QLabel* label_ = nullptr;
    quint64 refreshSequence_ = 0;
    bool refreshedOnce_ = false;
};
