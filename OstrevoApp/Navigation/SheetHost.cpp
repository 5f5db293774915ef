#include "Navigation/SheetHost.h"
#include "Widgets/SheetBackdrop.h"

#include <QDialog>
#include <QWidget>

SheetHost::SheetHost(QList<PanelRegistry::Sheet> sheets, QWidget* anchor)
    : QObject(anchor), sheets_(std::move(sheets)), anchor_(anchor) {
    open_.resize(sheets_.size());
    for (qsizetype index = 0; index < sheets_.size(); ++index) {
        sheets_[index].watch(this, [this, index] { refresh(index); });
        refresh(index);
    }
}

QDialog* SheetHost::presented(const QString& name) const {
    for (qsizetype index = 0; index < sheets_.size(); ++index) {
        if (sheets_[index].name == name) {
            return open_[index];
        }
    }
    return nullptr;
}

void SheetHost::refresh(qsizetype index) {
    const PanelRegistry::Sheet& sheet = sheets_[index];
    QPointer<QDialog>& open = open_[index];
    if (!sheet.isRequested()) {
        if (open) {
            open->close();
        }
        return;
    }
    // A sheet closed a moment ago is hidden while it waits to be deleted: it no longer counts as open.
    if (open && open->isVisible()) {
        if (sheet.update) {
            sheet.update(open);
        }
        return;
    }
    // Built afresh for every showing, and gone once closed, so the next request shows a new one.
    open = sheet.build(anchor_->window());
    open->setAttribute(Qt::WA_DeleteOnClose);
    connect(open, &QDialog::finished, this, [dismissed = sheet.dismissed] { dismissed(); });
    SheetBackdrop::present(open);
}
