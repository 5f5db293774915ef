#include "ApiClient/Views/RepeatRequestView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "ApiClient/Views/RequestWorkspaceView.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

RepeatRequestView::RepeatRequestView(PostmanTabRef tab, PostmanWorkspaceViewModel& vm,
                                     PostmanRequestWorkspace::Services services, QWidget* parent)
    : QDialog(parent), tab_(std::move(tab)) {
    setWindowTitle(QStringLiteral("Repeat Request"));
    setMinimumSize(1100, 680);
    resize(1320, 820);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    auto* title = new QLabel(QStringLiteral("Repeat Request"));
    title->setFont(ApiClientStyle::font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    close_ = new QPushButton;
    close_->setFlat(true);
    close_->setFixedSize(22, 22);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setIcon(symbolIcon(QStringLiteral("xmark"), ApiClientStyle::secondaryColor(), 11));
    close_->setIconSize(QSize(11, 11));
    close_->setAutoDefault(false);
    close_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 11px; background: %1; }")
                              .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor(), 0.12 / 0.55)));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    column->addWidget(line);
    if (tab_->bodyOmittedAsBinary()) {
        binaryNote_ = new QLabel(QStringLiteral(
            "The captured body is binary and is not repeated: this request is sent without it."));
        binaryNote_->setWordWrap(true);
        binaryNote_->setFont(ApiClientStyle::font(12));
        binaryNote_->setStyleSheet(QStringLiteral("color: %1; background: %2; padding: 6px 16px;")
                                       .arg(ApiClientStyle::css(ApiClientStyle::accent()),
                                            ApiClientStyle::css(ApiClientStyle::accent(), 0.1)));
        column->addWidget(binaryNote_);
    }
    workspace_ = new RequestWorkspaceView(tab_, vm, services);
    column->addWidget(workspace_, 1);
}
