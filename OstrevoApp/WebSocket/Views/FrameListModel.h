#pragma once

#include "WebSocket/WsFrame.h"

#include <QAbstractListModel>
#include <QList>

// The listed frames. A new list that only drops frames at the front or appends at the end changes just those
// rows, so the selection and the scroll position survive the republish.
class FrameListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int FrameRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setFrames(const QList<WsFrame>& frames);
    const WsFrame& frameAt(int row) const { return frames_.at(row); }
    const QList<WsFrame>& frames() const { return frames_; }
    int rowOfIndex(std::int64_t index) const;

private:
    QList<WsFrame> frames_;
};
