#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QDialog;

// The one way a sheet is shown: inside the window it belongs to, as a child of that window centred on a
// rounded card, over a dimmed layer that takes every click meant for the window beneath. While it is up the
// rest of the window is disabled, so focus, Tab and the window's shortcuts stay with the sheet; Escape and
// Return reach the dialog as they would in a window of its own. The layer goes, and the window comes back as
// it was, when the sheet closes or is deleted.
class SheetBackdrop : public QWidget {
    Q_OBJECT

public:
    // The dimming of the window under a sheet or a paused exchange.
    static QColor dimColor();
    static constexpr int cardRadius = 10;
    static constexpr int windowMargin = 16; // kept free around the sheet where the window has room

    // Shows the sheet in the window of its parent (the view that made it), and returns the backdrop under it.
    // A sheet without a parent opens as a dialog of its own.
    static SheetBackdrop* present(QDialog* sheet);
    // Sheets shown in the bar's window stay below it (a window's toolbar): they are centred in the room under
    // it and never reach over it.
    static void keepClearOf(QWidget* bar);
    // The backdrop under a shown sheet; null when it is not shown in a window.
    static SheetBackdrop* of(const QDialog* sheet);

    QDialog* sheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SheetBackdrop(QDialog* sheet, QWidget* window);
    void place();
    void dismiss();
    void focusSheet();

    QPointer<QDialog> sheet_;
    QWidget* window_;
    QSize chosenSize_; // the size the sheet asked for before it was shown, if it asked for one
    QSize askedMinimum_; // the sheet's own minimum, kept down to the window's room while it is shown here
    bool minimumCapped_ = false;
    QList<QPointer<QWidget>> disabled_;
    QPointer<QWidget> focusBefore_;
    QPointer<QWidget> clearOf_; // the bar the sheet stays below, if the window has one
    bool dismissed_ = false;
};
