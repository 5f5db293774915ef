#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QVBoxLayout;
class PillButton;

// The top of a rail panel: the title, "N rule(s), M active", "Enable All"/"Disable All", the add button and,
// where the panel keeps a selection, a trash button for it. Counts and the toggle-all button show only while
// there is a rule.
class RailPanelHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int trashTransitionMs = 180; // the trash button comes and goes over this

    struct Looks {
        QString title;
        QString countNoun = QStringLiteral("rule");
        bool showsToggleAll = true;
        bool showsAdd = true;
        QString addText = QStringLiteral("Add Rule");
        QString addSymbol = QStringLiteral("plus");
        QString addToolTip;
        QString trashToolTip; // no trash button when empty
        PillButtonStyle plainStyle = PillButtonStyle::standard(PillButtonStyle::Role::plain);
        PillButtonStyle accentStyle = PillButtonStyle::standard(PillButtonStyle::Role::accent);
        QMargins margins{20, 14, 20, 12};
        int spacing = 8;
        int textSpacing = 2;
        bool alignTop = false; // items at their tops, else centred
        bool wrapsSummary = false; // the counts line wraps rather than push the buttons out of a narrow panel
    };

    explicit RailPanelHeader(const Looks& looks, QWidget* parent = nullptr);

    // "1 rule, 1 active", "3 rules, 2 active": only the rule count takes a plural.
    static QString countsText(qsizetype ruleCount, qsizetype activeCount,
                              const QString& noun = QStringLiteral("rule"));

    void setCounts(qsizetype ruleCount, qsizetype activeCount);
    // A line of the panel's own in place of the counts; hidden when empty.
    void setSummary(const QString& text);

    // A button of the panel's own, placed before the add button.
    void insertButton(QWidget* button);
    // A line of the panel's own under the counts.
    void addTextLine(QWidget* line);

    // Shows or hides the trash button: while on screen it fades and scales about its centre from nothing,
    // and the header makes way as it grows.
    void setTrashShown(bool shown);
    QPropertyAnimation* trashTransition() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* countsLabel() const { return counts_; }
    PillButton* toggleAllButton() const { return toggleAll_; }
    PillButton* addButton() const { return add_; }
    PillButton* trashButton() const { return trash_; }

signals:
    // With the value every rule should take: false when all were enabled as the header was drawn.
    void setAllEnabledRequested(bool enabled);
    void addRequested();
    void trashRequested();

private:
    Looks looks_;
    QHBoxLayout* row_;
    QVBoxLayout* texts_;
    QLabel* title_;
    QLabel* counts_;
    PillButton* toggleAll_;
    PillButton* add_;
    PillButton* trash_ = nullptr;
    QPointer<QPropertyAnimation> trashTransition_;
    bool trashShown_ = false;
    bool allEnabled_ = false;
};
