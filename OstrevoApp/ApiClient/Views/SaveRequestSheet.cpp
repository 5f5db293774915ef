#include "ApiClient/Views/SaveRequestSheet.h"

#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

#include <algorithm>

namespace {

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(ApiClientStyle::font(11, QFont::Medium));
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    return label;
}

} // namespace

QStringList SaveRequestSheet::existingFolders(const PostmanWorkspaceViewModel& vm) {
    QSet<QString> seen;
    QStringList out;
    for (const PostmanRequestDraft& d : vm.savedRequests()) {
        if (!seen.contains(d.folderHost)) {
            seen.insert(d.folderHost);
            out.append(d.folderHost);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return out;
}

SaveRequestSheet::SaveRequestSheet(PostmanTabRef tab, PostmanWorkspaceViewModel& vm, const QString& name,
                                   const QString& folder, QWidget* parent)
    : QDialog(parent), tab_(std::move(tab)), vm_(vm) {
    setWindowTitle(QStringLiteral("Save Request"));
    setMinimumWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Save Request"));
    title->setFont(ApiClientStyle::font(15, QFont::DemiBold));
    column->addWidget(title);

    auto* nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(6);
    nameGroup->addWidget(caption(QStringLiteral("Request Name")));
    name_ = new QLineEdit(name);
    name_->setPlaceholderText(QStringLiteral("Request name"));
    nameGroup->addWidget(name_);
    column->addLayout(nameGroup);

    auto* folderGroup = new QVBoxLayout;
    folderGroup->setSpacing(6);
    folderGroup->addWidget(caption(QStringLiteral("Collection / Folder")));
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folder_ = new QLineEdit(folder);
    folder_->setPlaceholderText(QStringLiteral("e.g. My API / Auth"));
    folderRow->addWidget(folder_, 1);
    const QStringList folders = existingFolders(vm_);
    if (!folders.isEmpty()) {
        existing_ = new QToolButton;
        existing_->setText(QStringLiteral("Existing"));
        existing_->setPopupMode(QToolButton::InstantPopup);
        existing_->setStyleSheet(
            QStringLiteral("QToolButton { padding: 5px 8px; border: none; border-radius: 5px; "
                           "background: %1; } QToolButton::menu-indicator { image: none; width: 0; }")
                .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor(), 0.1 / 0.55)));
        auto* menu = new QMenu(existing_);
        for (const QString& f : folders)
            menu->addAction(f, this, [this, f] { folder_->setText(f); });
        existing_->setMenu(menu);
        folderRow->addWidget(existing_);
    }
    folderGroup->addLayout(folderRow);
    auto* hint = new QLabel(QStringLiteral("Use '/' to create subfolders, e.g. \"My API / Auth\""));
    hint->setFont(ApiClientStyle::font(10));
    hint->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    folderGroup->addWidget(hint);
    column->addLayout(folderGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new PillButton(QStringLiteral("Cancel"), PillButtonStyle::Role::plain);
    save_ = new PillButton(QStringLiteral("Save"), PillButtonStyle::Role::accent);
    save_->setDefault(true);
    save_->setAutoDefault(true);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &SaveRequestSheet::save);
    connect(name_, &QLineEdit::textChanged, this, &SaveRequestSheet::updateSave);
    connect(folder_, &QLineEdit::textChanged, this, &SaveRequestSheet::updateSave);
    updateSave();
}

void SaveRequestSheet::updateSave() {
    save_->setEnabled(!name_->text().isEmpty() && !folder_->text().isEmpty());
}

void SaveRequestSheet::save() {
    if (!save_->isEnabled())
        return;
    // The sheet's own tab: from the Repeat sheet that is the repeated request, never the window's tab.
    vm_.saveTabAs(tab_, name_->text(), folder_->text());
    accept();
}
