#include "WebSocket/Views/FrameListModel.h"

int FrameListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(frames_.size());
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= frames_.size())
        return {};
    const WsFrame& f = frames_.at(index.row());
    if (role == Qt::DisplayRole)
        return f.payloadText.left(200);
    return {};
}

int FrameListModel::rowOfIndex(std::int64_t index) const {
    for (int row = 0; row < frames_.size(); ++row)
        if (frames_.at(row).index == index)
            return row;
    return -1;
}

void FrameListModel::setFrames(const QList<WsFrame>& frames) {
    // Rows are identified by frame index: find where the new list's first frame sits in the old one.
    qsizetype dropped = 0;
    if (!frames.isEmpty()) {
        while (dropped < frames_.size() && frames_.at(dropped).index != frames.front().index)
            ++dropped;
    } else {
        dropped = frames_.size();
    }
    const qsizetype kept = frames_.size() - dropped;
    bool sameRun = kept <= frames.size();
    for (qsizetype i = 0; sameRun && i < kept; ++i)
        sameRun = frames_.at(dropped + i).index == frames.at(i).index;
    if (!sameRun) {
        beginResetModel();
        frames_ = frames;
        endResetModel();
        return;
    }
    if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped - 1));
        frames_.remove(0, dropped);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < kept; ++i) {
        if (!(frames_.at(i) == frames.at(i))) {
            frames_[i] = frames.at(i);
            emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
        }
    }
    if (frames.size() > kept) {
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(frames.size() - 1));
        frames_.append(frames.mid(kept));
        endInsertRows();
    }
}
