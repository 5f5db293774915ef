#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A ring around the control of a window that the keyboard moved the focus to, so a user who moves with Tab
// sees where they are. One overlay serves every control, the custom-painted buttons of the rail and toolbar
// as much as the platform's own; it lies over the control, takes no clicks, and is clipped to what shows of
// it.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    static constexpr int thickness = 2;
    static constexpr int outside = thickness + 1; // how far the outer ring reaches beyond the control
    static constexpr qreal radius = 6;

    // Follows the focus inside the window from now on; the window owns the ring.
    static FocusRing* install(QWidget* window);
    static FocusRing* of(const QWidget* window);

    // The control the ring is drawn around; null while the focus is elsewhere or came by a click.
    QWidget* target() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusRing(QWidget* window);
    void follow(QWidget* widget);
    void place();

    QPointer<QWidget> target_;
};
