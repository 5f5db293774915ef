#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class PillButton;

// What a rail panel shows without rules: a symbol (in a soft circle, on a rounded tile or bare), a title, a
// message, the add button where the panel has one and, where it has one, a tip.
class RailEmptyState : public QWidget {
    Q_OBJECT

public:
    using SymbolPainter = QPixmap (*)(const QString& name, const QColor& color, int size,
                                      qreal devicePixelRatio);

    enum class Badge { circle, tile, bare };

    struct Looks {
        QString symbol;
        SymbolPainter paintSymbol = nullptr; // the shared symbol set when not given
        Badge badge = Badge::circle; // a circle or a rounded tile (radius 14) behind the symbol; bare is 36 points
        int badgeSize = 64;
        int symbolSize = 30;
        QColor badgeColor;  // the secondary colour at 8% when not given
        QColor symbolColor; // the tertiary colour when not given
        QString title;
        bool primaryTitle = false; // the title in the primary colour, else the secondary one
        QString message;
        qreal messagePointSize = 11.5; // subheadline; 10 is caption
        int messageWidth = 0;          // wraps at this width when set
        QString tip;                   // none when empty
        bool showsAdd = true;
        QString addText = QStringLiteral("Add Rule");
        QString addSymbol = QStringLiteral("plus");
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
