#pragma once

#include "Scripts/ScriptRule.h"
#include "Scripts/ScriptRuleProblem.h"
#include "Widgets/RoundedRowFrame.h"

#include <QPointer>
#include <QVariantAnimation>

#include <optional>

class FadingButton;
class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;

// One script rule in the Scripts panel: icon, name, phase and method badges, the pattern, the enabled
// switch and, while the pointer is over the row, the delete button. A rule that changes nothing because its
// script is broken or was stopped says so in a badge, with the reason as the row's tooltip.
class ScriptRuleRow : public RoundedRowFrame {
    Q_OBJECT

public:
    explicit ScriptRuleRow(const ScriptRule& rule,
                           const std::optional<ScriptRuleProblem>& problem = std::nullopt,
                           QWidget* parent = nullptr);

    const ScriptRule& rule() const { return rule_; }
    bool isHovered() const { return hovered_; }
    // How much of the hover fill shows, 0 to 1; it eases over hoverFadeMs.
    qreal hoverLevel() const { return hoverLevel_; }
    static constexpr int hoverFadeMs = 150;
    // The panel marks every row of the hovered rule's id.
    void setHovered(bool hovered);

    QAbstractButton* enabledSwitch() const;
    QToolButton* deleteButton() const;
    // The context menu as the row shows it; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    static QString displayName(const ScriptRule& rule);
    // The pattern is shown unless it is empty or "*" alone.
    static bool showsPattern(const QString& urlPattern);

    QColor fillColor() const override;
    QColor borderColor() const override;

signals:
    void hoverChanged(const QString& id, bool hovered);
    void enabledChanged(const ScriptRule& rule, bool enabled);
    void deleteRequested(const ScriptRule& rule);
    void editRequested(const ScriptRule& rule);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A long name may take only part of a narrow row, so the pattern keeps a readable width too.
    void shareTextWidth();

    ScriptRule rule_;
    QWidget* texts_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* pattern_ = nullptr;
    bool hovered_ = false;
    qreal hoverLevel_ = 0.0;
    QPointer<QVariantAnimation> hoverFade_;
    QAbstractButton* switch_ = nullptr;
    FadingButton* delete_ = nullptr;
};
