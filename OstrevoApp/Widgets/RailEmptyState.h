#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class PillButton;

// What a rail panel shows without rules, the same in every panel: a symbol on a soft circle, a title, a
// message, the add button where the panel has one and, where it has one, a tip. A panel gives only the words.
class RailEmptyState : public QWidget {
    Q_OBJECT

public:
    using SymbolPainter = QPixmap (*)(const QString& name, const QColor& color, int size,
                                      qreal devicePixelRatio);

    struct Looks {
        QString symbol;
        SymbolPainter paintSymbol = nullptr; // the shared symbol set when not given
        QString title;
        QString message;
        int messageWidth = 0; // wraps at this width when set
        QString tip;          // none when empty
        bool showsAdd = true;
        QString addText = QStringLiteral("Add Rule");
        QString addSymbol = QStringLiteral("plus");
        QString addToolTip;
    };

    // The one look: a 64-point circle of the secondary colour at 8% under a 28-point tertiary symbol, a
    // semibold 13-point title in the secondary colour, an 11.5-point message in the tertiary one, the large
    // accent button, 16 points between the parts and 32 around them.
    static constexpr int badgeSize = 64;
    static constexpr int symbolSize = 28;
    static constexpr int inset = 32;
    static constexpr int spacing = 16;

    explicit RailEmptyState(const Looks& looks, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* tipLabel() const { return tip_; }
    PillButton* addButton() const { return add_; }

signals:
    void addRequested();

private:
    QLabel* title_;
    QLabel* message_;
    QLabel* tip_ = nullptr;
    PillButton* add_;
};
