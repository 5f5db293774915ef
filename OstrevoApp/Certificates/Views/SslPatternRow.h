#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QMenu;
class QToolButton;
class QVariantAnimation;

// One entry of the SSL pattern list: lock tile, the pattern with its badges and sample URL, the active switch
// and the remove button. It knows its position, so equal patterns stay separate rows.
class SslPatternRow : public QWidget {
    Q_OBJECT

public:
    SslPatternRow(int position, const QString& pattern, bool includeOnly, QWidget* parent = nullptr);

    int position() const { return position_; }
    const QString& pattern() const { return pattern_; }
    bool isSelected() const { return selected_; }
    // Animated changes blend the row's fill, outline and remove button over a short ease-in-out.
    void setSelected(bool selected, bool animated);
    QColor fillColor() const;
    QColor outlineColor() const;
    bool isHovered() const { return hovered_; }

    QString modeBadgeText() const;
    // Null when the pattern has no sample URL.
    QLabel* sampleUrlLabel() const { return sampleUrl_; }
    QAbstractButton* activeSwitch() const;
    QToolButton* removeButton() const { return remove_; }
    // The context menu as the row shows it; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

    // "https://" + the trimmed pattern, or nothing for a blank pattern or one with "*".
    static std::optional<QString> sampleUrl(const QString& pattern);

signals:
    void clicked(int position);
    void hoverChanged(int position, bool hovered);
    void removeRequested(int position);
    void copyRequested(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refreshRemoveButton();

    int position_;
    QString pattern_;
    bool includeOnly_;
    bool selected_ = false;
    bool hovered_ = false;
    qreal selection_ = 0.0; // 0 unselected to 1 selected, between the two while animating
    QPointer<QVariantAnimation> selectionTransition_;
    QLabel* sampleUrl_ = nullptr;
    QAbstractButton* switch_ = nullptr;
    QToolButton* remove_ = nullptr;
};
