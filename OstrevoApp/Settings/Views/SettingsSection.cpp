#include "Settings/Views/SettingsSection.h"

#include "Widgets/TypeScale.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        header_ = new QLabel(header, this);
        header_->setObjectName(QStringLiteral("sectionHeader"));
        TypeScale::apply(header_, TypeScale::Role::heading);
        layout->addWidget(header_);
    }
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("sectionBody"));
    frame->setFrameShape(QFrame::StyledPanel);
    body_ = new QVBoxLayout(frame);
    body_->setContentsMargins(12, 10, 12, 10);
    body_->setSpacing(8);
    layout->addWidget(frame);
    if (!footer.isEmpty()) {
        footer_ = new QLabel(footer, this);
        footer_->setObjectName(QStringLiteral("sectionFooter"));
        footer_->setWordWrap(true);
        QPalette palette = footer_->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        footer_->setPalette(palette);
        TypeScale::apply(footer_, TypeScale::Role::caption);
        layout->addWidget(footer_);
    }
}
