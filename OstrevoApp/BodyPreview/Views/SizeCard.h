#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QSpacerItem;

// A rounded card with a symbol, a title over a subtitle, and one button at the trailing end: the too-large
// card ("View Full", "Reveal Content") and the binary-data card ("View Hex").
class SizeCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 16;

    SizeCard(const QString& symbol, const QString& title, const QString& subtitle, const QString& buttonText,
             const QString& buttonSymbol, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QPushButton* button() const { return button_; }
    // Room kept free after the button, on its line, for controls laid over the card's trailing end.
    void setTrailingInset(int width);

signals:
    void buttonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* button_;
    QSpacerItem* trailingInset_;
};
