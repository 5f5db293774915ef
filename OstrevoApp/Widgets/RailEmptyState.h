#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class PillButton;

// What a rail panel shows without rules: a symbol (in a soft circle or bare), a title, a message, the add
// button and, where the panel has one, a tip.
class RailEmptyState : public QWidget {
    Q_OBJECT

public:
    using SymbolPainter = QPixmap (*)(const QString& name, const QColor& color, int size,
                                      qreal devicePixelRatio);

    struct Looks {
        QString symbol;
        SymbolPainter paintSymbol = nullptr; // the shared symbol set when not given
        bool symbolInCircle = true; // a 64-point circle with a 30-point symbol, else a bare 36-point one
        QString title;
        bool primaryTitle = false; // the title in the primary colour, else the secondary one
        QString message;
        qreal messagePointSize = 11.5; // subheadline; 10 is caption
        QString tip;                   // none when empty
        QString addText = QStringLiteral("Add Rule");
        QString addToolTip;
        PillButtonStyle addStyle = largeRulesAccent();
        int inset = 32;
        int spacing = 16;
        int textSpacing = 6;
        int spaceAboveButton = 4;
    };

    explicit RailEmptyState(const Looks& looks, QWidget* parent = nullptr);

    static PillButtonStyle largeRulesAccent();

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
