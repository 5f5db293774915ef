#include "ApiClient/Views/RequestEditorView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/AuthorizationEditorView.h"
#include "ApiClient/Views/KeyValueTableView.h"
#include "ApiClient/Views/ScriptsEditorView.h"
#include "Widgets/PlainTextEditor.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Which content a stored index shows: anything outside 0-4 shows Body.
qint64 contentIndex(qint64 stored) {
    return stored >= 0 && stored <= 4 ? stored : 2;
}

} // namespace

RequestEditorView::RequestEditorView(PostmanTabRef tab, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("reqTabBar"));
    bar->setFixedHeight(38);
    bar->setStyleSheet(QStringLiteral("#reqTabBar { border: none; border-bottom: 1px solid %1; }")
                           .arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(18);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        auto* column = new QVBoxLayout(button);
        column->setContentsMargins(0, 6, 0, 0);
        column->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* title = new QLabel(titles[i]);
        row->addWidget(title);
        auto* dot = new QLabel;
        dot->setFixedSize(6, 6);
        dot->setGraphicsEffect(new QGraphicsOpacityEffect(dot));
        row->addWidget(dot);
        row->addStretch(1);
        column->addLayout(row);
        column->addSpacing(7);
        auto* underline = new QFrame;
        underline->setFixedHeight(2);
        underline->setStyleSheet(
            QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::accent())));
        column->addWidget(underline);
        button->setMinimumHeight(32);
        // Room for the semibold title and the dot, so selecting a tab never clips its label.
        button->setMinimumWidth(
            QFontMetrics(ApiClientStyle::font(12, QFont::DemiBold)).horizontalAdvance(titles[i]) + 6 + 6 + 4);
        connect(button, &QPushButton::clicked, this, [this, i] { tab_->setSelectedReqTab(i); });
        barLayout->addWidget(button, 0, Qt::AlignBottom);
        buttons_.append(button);
        titleLabels_.append(title);
        dots_.append(dot);
        bars_.append(underline);
    }
    barLayout->addStretch(1);
    auto* barHost = new QWidget;
    auto* barHostLayout = new QVBoxLayout(barHost);
    barHostLayout->setContentsMargins(20, 4, 20, 0);
    barHostLayout->addWidget(bar);
    outer->addWidget(barHost);

    contentHost_ = new QVBoxLayout;
    contentHost_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(contentHost_, 1);

    connect(tab_.get(), &PostmanTabState::changed, this, [this] {
        refreshBar();
        if (contentIndex(tab_->selectedReqTab()) != shownTab_)
            rebuildContent();
    });
    refreshBar();
    rebuildContent();
}

void RequestEditorView::refreshBar() {
    const qint64 selected = tab_->selectedReqTab();
    for (int i = 0; i < buttons_.size(); ++i) {
        const bool isSelected = selected == i;
        titleLabels_[i]->setFont(ApiClientStyle::font(12, isSelected ? QFont::DemiBold : QFont::Medium));
        const QColor text =
            isSelected ? palette().color(QPalette::WindowText) : ApiClientStyle::secondaryColor();
        titleLabels_[i]->setStyleSheet(QStringLiteral("color: %1;").arg(ApiClientStyle::css(text)));
        const std::optional<QColor> color = dotColor(i);
        dots_[i]->setVisible(color.has_value());
        if (color)
            dots_[i]->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 3px;").arg(ApiClientStyle::css(*color)));
        static_cast<QGraphicsOpacityEffect*>(dots_[i]->graphicsEffect())->setOpacity(isSelected ? 1.0 : 0.8);
        // Keep the bar's space so the labels do not jump when the selection moves.
        QSizePolicy policy = bars_[i]->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        bars_[i]->setSizePolicy(policy);
        bars_[i]->setVisible(isSelected);
    }
}

std::optional<QColor> RequestEditorView::dotColor(int index) const {
    if (index == 0)
        return ApiClientStyle::accent();
    if (index == 3 && tab_->authType() != AuthType::none)
        return ApiClientStyle::blue();
    if (index == 4 &&
        (!tab_->preRequestScript().trimmed().isEmpty() || !tab_->testScript().trimmed().isEmpty()))
        return ApiClientStyle::blue();
    return std::nullopt;
}

double RequestEditorView::dotOpacity(int index) const {
    return static_cast<QGraphicsOpacityEffect*>(dots_.at(index)->graphicsEffect())->opacity();
}

bool RequestEditorView::isUnderlined(int index) const {
    return !bars_.at(index)->isHidden();
}

void RequestEditorView::rebuildContent() {
    shownTab_ = contentIndex(tab_->selectedReqTab());
    if (content_) {
        contentHost_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    bodyPicker_ = nullptr;
    bodyEditor_ = nullptr;
    switch (shownTab_) {
    case 0:
        content_ = new KeyValueTableView(tab_, KeyValueTableView::Rows::query);
        break;
    case 1:
        content_ = new KeyValueTableView(tab_, KeyValueTableView::Rows::headers);
        break;
    case 3:
        content_ = new AuthorizationEditorView(tab_);
        break;
    case 4:
        content_ = new ScriptsEditorView(tab_);
        break;
    default:
        content_ = makeBodyEditor();
        break;
    }
    contentHost_->addWidget(content_);
}

QWidget* RequestEditorView::makeBodyEditor() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 4, 12, 8);
    layout->setSpacing(8);
    bodyPicker_ = new QComboBox;
    ApiClientStyle::bodyTypePickerOptions(bodyPicker_, allBodyTypes());
    bodyPicker_->setFixedWidth(240);
    bodyPicker_->setCurrentIndex(bodyPicker_->findData(static_cast<int>(tab_->bodyType())));
    connect(bodyPicker_, &QComboBox::activated, this,
            [this](int index) { tab_->setBodyType(ApiClientStyle::bodyTypeAt(bodyPicker_, index)); });
    layout->addWidget(bodyPicker_);
    bodyEditor_ = new PlainTextEditor;
    bodyEditor_->setFrameShape(QFrame::NoFrame);
    bodyEditor_->document()->setDocumentMargin(10);
    bodyEditor_->setStyleSheet(QStringLiteral("PlainTextEditor { background: %1; border: 1px solid %2; "
                                              "border-radius: 6px; }")
                                   .arg(ApiClientStyle::css(ApiClientStyle::textBackground()),
                                        ApiClientStyle::css(ApiClientStyle::separatorColor())));
    bodyEditor_->setText(tab_->body());
    connect(bodyEditor_, &PlainTextEditor::textEdited, this,
            [this](const QString& text) { tab_->setBody(text); });
    QComboBox* picker = bodyPicker_;
    PlainTextEditor* editor = bodyEditor_;
    connect(tab_.get(), &PostmanTabState::changed, page, [this, picker, editor] {
        editor->setText(tab_->body());
        const int index = picker->findData(static_cast<int>(tab_->bodyType()));
        if (picker->currentIndex() != index)
            picker->setCurrentIndex(index);
    });
    layout->addWidget(bodyEditor_, 1);
    return page;
}
