#pragma once

#include "TrafficFiles/SavedHarSession.h"
#include "Widgets/RoundedRowFrame.h"

#include <QLocale>

class FadingButton;
class QAbstractButton;
class QLabel;

// One saved session in the Sessions panel: icon, the load button with the name and "n requests · date",
// and a chevron that the remove button replaces while the pointer is over the row.
class SessionRow : public RoundedRowFrame {
    Q_OBJECT

public:
    explicit SessionRow(const SavedHarSession& session, QWidget* parent = nullptr);

    const SavedHarSession& session() const { return session_; }
    bool isHovered() const { return hovered_; }
    // The panel marks the row of the hovered session's id.
    void setHovered(bool hovered);

    QAbstractButton* loadButton() const { return load_; }
    QAbstractButton* removeButton() const;
    QWidget* chevron() const { return chevron_; }
    QWidget* icon() const { return icon_; }
    QString nameText() const;
    QString countText() const;
    QString dateText() const;

    // "n request(s)".
    static QString requestCountText(qint64 count);
    // Abbreviated date and short time of the locale, in local time: "Dec 13, 2026, 2:46 AM".
    static QString dateText(const QDateTime& date, const QLocale& locale = QLocale());

    QColor fillColor() const override;
    QColor borderColor() const override;

signals:
    void hoverChanged(const QString& id, bool hovered);
    void loadRequested(const SavedHarSession& session);
    void removeRequested(const SavedHarSession& session);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SavedHarSession session_;
    bool hovered_ = false;
    QWidget* icon_ = nullptr;
    QAbstractButton* load_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* date_ = nullptr;
    QWidget* chevron_ = nullptr;
    FadingButton* remove_ = nullptr;
};
