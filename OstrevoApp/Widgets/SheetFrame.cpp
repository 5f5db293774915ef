#include "Widgets/SheetFrame.h"

#include "Widgets/HairlineRule.h"
#include "Widgets/OverlayScrollBar.h"
#include "Widgets/PillButton.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/TypeScale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int closeSize = 18;

// Asks for the whole height of what it holds: the sheet is as tall as its fields, and scrolls only when the
// window has less room than that.
class SheetScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        const QWidget* inner = widget();
        return inner ? inner->sizeHint().expandedTo(inner->minimumSizeHint()) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override {
        const QWidget* inner = widget();
        const int width = inner ? inner->minimumSizeHint().width() : 0;
        return {width, 4 * fontMetrics().height()};
    }
};

} // namespace

SheetFrame::SheetFrame(const QString& title, const QString& primaryText, PillButtonStyle::Role primaryRole,
                       Body body, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(margin, 16, 16, 14);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    title_ = TypeScale::label(TypeScale::Role::title, title, this);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    subtitle_ = TypeScale::label(TypeScale::Role::caption, QString(), this);
    subtitle_->setObjectName(QStringLiteral("sheetSubtitle"));
    // A long one wraps rather than run under the close button.
    subtitle_->setWordWrap(true);
    subtitle_->hide();
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(closeSize, closeSize));
    QColor glyph = palette().color(QPalette::WindowText);
    glyph.setAlphaF(0.45f);
    close_->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), glyph, closeSize));
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // What the sheet is for takes the focus; the close glyph is for the pointer.
    close_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(hairlineRule(this));

    if (body == Body::scrolling) {
        auto* scroll = new SheetScroll(this);
        scroll->setObjectName(QStringLiteral("sheetScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        contentArea_ = new QWidget(scroll);
        scroll->setWidget(contentArea_);
        // The thin bar lies over the right margin: the fields keep the width a sheet without one has.
        new OverlayScrollBar(scroll);
        column->addWidget(scroll, 1);
    } else {
        contentArea_ = new QWidget(this);
        column->addWidget(contentArea_, 1);
    }
    contentArea_->setObjectName(QStringLiteral("sheetContent"));
    content_ = new QVBoxLayout(contentArea_);
    content_->setContentsMargins(margin, margin, margin, margin);
    content_->setSpacing(groupSpacing);

    column->addWidget(hairlineRule(this));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(margin, 16, margin, margin);
    footer->setSpacing(8);
    leading_ = new QHBoxLayout();
    leading_->setSpacing(16);
    // Takes the row's spare room unless something the sheet put there asks for it by its stretch.
    leading_->addStretch(0);
    footer->addLayout(leading_, 1);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    primary_ = new PillButton(primaryText, primaryRole, this);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    primary_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(primary_);
    column->addLayout(footer);

    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* cancelShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    connect(cancelShortcut, &QShortcut::activated, this, &QDialog::reject);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* primaryShortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(primaryShortcut, &QShortcut::activated, this, &SheetFrame::pressPrimary);
    }
}

void SheetFrame::setTitle(const QString& title) {
    setWindowTitle(title);
    title_->setText(title);
}

void SheetFrame::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SheetFrame::addToButtonRow(QWidget* widget, int stretch) {
    leading_->insertWidget(leading_->count() - 1, widget, stretch);
}

void SheetFrame::addToButtonRow(QLayout* layout, int stretch) {
    leading_->insertLayout(leading_->count() - 1, layout, stretch);
}

void SheetFrame::setVisible(bool visible) {
    if (visible && !tabOrderSet_) {
        tabOrderSet_ = true;
        putButtonsLastInTabOrder();
    }
    QDialog::setVisible(visible);
}

void SheetFrame::putButtonsLastInTabOrder() {
    QWidget* last = nullptr;
    for (QWidget* next = nextInFocusChain(); next && next != this && isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if (next != cancel_ && next != primary_) {
            last = next;
        }
    }
    if (last) {
        setTabOrder(last, cancel_);
        setTabOrder(cancel_, primary_);
    }
}

void SheetFrame::pressPrimary() {
    if (primary_->isEnabled() && !primary_->isHidden()) {
        primary_->click();
    }
}
