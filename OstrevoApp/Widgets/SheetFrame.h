#pragma once

#include "Widgets/PillButton.h"

#include <QDialog>
#include <QToolButton>

class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

// The one frame every add and edit sheet fills: a title (and, where a sheet needs one, a subtitle) with the
// close button beside it, a rule, the sheet's own content inside the common margins, a rule, and the button
// row: whatever the sheet puts on its leading side, then Cancel and the primary button. Every text of the
// frame takes its size from the type scale. Return presses the primary button while it is enabled, Escape
// cancels; Ctrl+Return and Ctrl+Escape do the same from a text editor that keeps plain Return for itself.
class SheetFrame : public QDialog {
    Q_OBJECT

public:
    enum class Body { fixed, scrolling };

    // Between the frame's edges and what it holds.
    static constexpr int margin = 20;
    // Between the groups of a sheet's content.
    static constexpr int groupSpacing = 16;

    SheetFrame(const QString& title, const QString& primaryText, PillButtonStyle::Role primaryRole,
               Body body = Body::fixed, QWidget* parent = nullptr);

    // The title shown and the dialog's own title.
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);

    QLabel* titleLabel() const { return title_; }
    // Hidden while there is no subtitle.
    QLabel* subtitleLabel() const { return subtitle_; }
    QToolButton* closeButton() const { return close_; }
    // Where the sheet lays out its fields; it lies inside the margins, below the title.
    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* contentArea() const { return contentArea_; }
    // Puts a widget or a layout on the button row's leading side, after those put there before and ahead of
    // Cancel and the primary button.
    void addToButtonRow(QWidget* widget, int stretch = 0);
    void addToButtonRow(QLayout* layout, int stretch = 0);
    PillButton* cancelButton() const { return cancel_; }
    PillButton* primaryButton() const { return primary_; }

    void setVisible(bool visible) override;

private:
    void pressPrimary();
    // The frame's buttons are made before the sheet's fields: Tab reaches them last.
    void putButtonsLastInTabOrder();

    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* close_;
    QWidget* contentArea_;
    QVBoxLayout* content_;
    QHBoxLayout* leading_;
    PillButton* cancel_;
    PillButton* primary_;
    bool tabOrderSet_ = false;
};
