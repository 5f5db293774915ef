#pragma once

#include <QAbstractButton>

// A row of the pinned list: a pattern (its host in monospace) or a group (a folder and the group's name),
// with a check mark and a light accent fill while it is the selection.
class PinnedRowButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { pattern, group };
    PinnedRowButton(Kind kind, const QString& text, bool selected, bool indented, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    bool isSelectedRow() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont textFont() const;

    Kind kind_;
    bool selected_;
    bool indented_;
};
