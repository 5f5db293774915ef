#pragma once

#include "Widgets/RoundedRowFrame.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class RuleIconTile;
class RuleSwitch;

// What a block or rewrite row shows around its own badges.
struct RuleRowLook {
    QString id;
    QString name;
    std::optional<QString> method;
    QString pattern; // shown as is: the caller says what an empty one reads as
    bool enabled = true;
    // The icon tile: the symbol (another one while disabled) in the tint while enabled, grey otherwise.
    QString symbol;
    QString disabledSymbol;
    QColor tint;
    QColor tintFill; // the tile behind the symbol
    int glyphSize = 16;
    int lineSpacing = 2; // between the name line and the pattern
};

// The frame shared by block and rewrite rows: a rounded rectangle (radius 10) that is the row's background,
// its border and its click area, tinted by selection and hover; and the parts both rows show: the icon tile,
// the name with the method badge over the pattern, the enabled switch and the delete button.
class RuleRowFrame : public RoundedRowFrame {
    Q_OBJECT

public:
    explicit RuleRowFrame(QWidget* parent = nullptr);

    RuleIconTile* icon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* methodLabel() const { return method_; } // null without a method
    QLabel* patternLabel() const { return pattern_; }
    RuleSwitch* enabledSwitch() const { return switch_; }
    QToolButton* deleteButton() const { return delete_; }
    qreal textOpacity() const { return enabled_ ? 1.0 : 0.55; }
    // The delete button's strength: 0.6 while hovered or selected, 0.25 otherwise.
    // At rest still 3 : 1 on the row; fully there under the pointer or when selected.
    qreal deleteOpacity() const { return isHovered() || isSelected() ? 1.0 : 0.85; }
    // "Edit Rule…" and "Remove Rule"; the caller owns the menu.
    virtual QMenu* contextMenu() = 0;

    QHBoxLayout* contentLayout() const { return layout_; }
    void setSelected(bool selected);
    void setHovered(bool hovered);
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    QColor fillColor() const override;
    QColor borderColor() const override;

signals:
    void toggleRequested(const QString& id);
    void deleteRequested(const QString& id);
    void removeRequested(const QString& id);
    void clicked();
    void hoverChanged(bool hovered);
    // Selection or hover changed.
    void lookChanged();
    void menuRequested(const QPoint& globalPos);

protected:
    // Lays out the row: icon, then the name, the method badge and what addBadges adds to that line (it gets
    // the line and its column) over the pattern, then the switch and the delete button.
    void build(const RuleRowLook& look,
               const std::function<void(QHBoxLayout* line, QWidget* column)>& addBadges);

    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QHBoxLayout* layout_;
    RuleIconTile* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* method_ = nullptr;
    QLabel* pattern_ = nullptr;
    RuleSwitch* switch_ = nullptr;
    QToolButton* delete_ = nullptr;
    bool enabled_ = true;
    bool selected_ = false;
    bool hovered_ = false;
};
