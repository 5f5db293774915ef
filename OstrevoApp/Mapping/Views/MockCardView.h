#pragma once

#include "Mapping/RequestMapping.h"

#include <QFrame>

#include <functional>

class QAbstractButton;
class QMenu;
class QToolButton;

// One mock in the Mocks panel: what it answers and with which status, its switch and its remove button.
// Every action goes out through a callback; the card changes nothing itself.
class MockCardView : public QFrame {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(bool enabled)> onToggle;
        std::function<void()> onRemove;
        std::function<void()> onTap;
        std::function<void(bool inside)> onHover;
    };

    MockCardView(const RequestMapping& mapping, bool isSelected, bool isHovered, Callbacks callbacks,
                 QWidget* parent = nullptr);

    const RequestMapping& mapping() const { return mapping_; }
    bool isSelected() const { return isSelected_; }
    // Selection and hover change without rebuilding the card.
    void setSelected(bool selected);
    void setHovered(bool hovered);
    // Drops the callbacks of a card that is being replaced, so late events reach nobody.
    void clearCallbacks() { callbacks_ = {}; }
    // The texts shown, left to right, for tests and accessibility.
    QStringList shownTexts() const;
    QAbstractButton* enabledSwitch() const { return switch_; }
    QToolButton* removeButton() const { return remove_; }
    // "Disable Mock"/"Enable Mock", then "Remove Mock".
    QMenu* createContextMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refreshRemoveIcon();
    // A copy runs, so a callback that replaces this card cannot destroy the function it is running.
    template <class Fn, class... Args> static void call(const Fn& fn, Args... args) {
        if (Fn copy = fn) {
            copy(args...);
        }
    }

    RequestMapping mapping_;
    bool isSelected_;
    bool isHovered_;
    Callbacks callbacks_;
    QAbstractButton* switch_ = nullptr;
    QToolButton* remove_ = nullptr;
};
