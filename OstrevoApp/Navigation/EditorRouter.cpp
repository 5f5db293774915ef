#include "Navigation/EditorRouter.h"

#include <QDialog>

void EditorRouter::registerEditor(EditorKind kind, Factory factory) {
    factories_.insert(int(kind), std::move(factory));
}

QDialog* EditorRouter::createEditor(const Request& request, QWidget* parent) const {
    const auto it = factories_.constFind(int(request.kind));
    return it == factories_.constEnd() ? nullptr : it.value()(request.entry, parent);
}

void EditorRouter::open(EditorKind kind, const TrafficEntry& entry) {
    openRequest_ = Request{kind, entry};
    emit openRequestChanged();
}

void EditorRouter::close(EditorKind kind) {
    if (!openRequest_ || openRequest_->kind != kind) {
        return;
    }
    openRequest_.reset();
    emit openRequestChanged();
}
