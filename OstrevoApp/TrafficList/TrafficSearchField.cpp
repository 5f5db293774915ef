#include "TrafficList/TrafficSearchField.h"

#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

TrafficSearchField::TrafficSearchField(bool isActive, std::function<void()> onDismissSearchBar,
                                       QWidget* parent)
    : QWidget(parent), isActive_(isActive), onDismissSearchBar_(std::move(onDismissSearchBar)) {
    setObjectName(QStringLiteral("trafficSearchField"));
    setToolTip(QStringLiteral("Filter with plain text, or host:, method:, status:, path:"));
    const QColor secondary = secondaryLabelColor(palette());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);

    icon_ = new QLabel(this);
    icon_->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), secondary, 14, devicePixelRatioF()));
    layout->addWidget(icon_);

    lineEdit_ = new QLineEdit(this);
    lineEdit_->setPlaceholderText(QStringLiteral("Search traffic\u2026"));
    lineEdit_->setFrame(false);
    lineEdit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    lineEdit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    lineEdit_->installEventFilter(this);
    layout->addWidget(lineEdit_, 1);

    clearButton_ = new QToolButton(this);
    clearButton_->setAutoRaise(true);
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), secondary, 15));
    clearButton_->setIconSize(QSize(15, 15));
    clearButton_->setToolTip(QStringLiteral("Clear search"));
    layout->addWidget(clearButton_);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::VLine);
    divider_->setFixedHeight(18);
    divider_->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider_);

    hideButton_ = new QToolButton(this);
    hideButton_->setAutoRaise(true);
    hideButton_->setFocusPolicy(Qt::NoFocus);
    hideButton_->setIcon(symbolIcon(QStringLiteral("chevron.down.circle.fill"), secondary, 17));
    hideButton_->setIconSize(QSize(17, 17));
    hideButton_->setToolTip(Platform::platformText(QStringLiteral("Hide search bar (Esc or \u2318F)")));
    layout->addWidget(hideButton_);

    connect(lineEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        refreshButtons();
        emit textEdited(text);
    });
    connect(clearButton_, &QToolButton::clicked, this, [this] { lineEdit_->setText(QString()); });
    connect(hideButton_, &QToolButton::clicked, this, [this] {
        if (onDismissSearchBar_) {
            onDismissSearchBar_();
        }
    });
    refreshButtons();
}

QString TrafficSearchField::text() const {
    return lineEdit_->text();
}

void TrafficSearchField::setText(const QString& text) {
    if (lineEdit_->text() != text) {
        lineEdit_->setText(text);
    }
}

void TrafficSearchField::setOnDismissSearchBar(std::function<void()> action) {
    onDismissSearchBar_ = std::move(action);
    refreshButtons();
}

void TrafficSearchField::setActive(bool active) {
    if (active == isActive_) {
        return;
    }
    isActive_ = active;
    refreshButtons();
    if (active) {
        // After the current update, so the field is on screen when it takes the focus.
        QLineEdit* edit = lineEdit_;
        Platform::postMainWeak(edit, [edit] { edit->setFocus(Qt::ShortcutFocusReason); });
    } else {
        lineEdit_->clearFocus();
    }
}

void TrafficSearchField::refreshButtons() {
    clearButton_->setVisible(!lineEdit_->text().isEmpty());
    const bool canHide = isActive_ && bool(onDismissSearchBar_);
    divider_->setVisible(canHide);
    hideButton_->setVisible(canHide);
}

bool TrafficSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (isActive_ && onDismissSearchBar_) {
                if (event->type() == QEvent::ShortcutOverride) {
                    event->accept(); // keep a window shortcut from taking Escape first
                    return false;
                }
                onDismissSearchBar_();
                return true;
            }
            event->ignore(); // travels on to the enclosing widgets
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficSearchField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (clearedInitialFocus_) {
        return;
    }
    clearedInitialFocus_ = true;
    if (!isActive_) {
        // At launch nothing of the window, this field included, holds the keyboard focus.
        Platform::postMain([] {
            if (QWidget* window = QApplication::activeWindow()) {
                if (QWidget* focused = window->focusWidget()) {
                    focused->clearFocus();
                }
            }
        });
    }
}

void TrafficSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Base));
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.08);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(path);
}
