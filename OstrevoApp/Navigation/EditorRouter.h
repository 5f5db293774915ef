#pragma once

#include "Traffic/TrafficEntry.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// The editors a traffic row can open, one per rule or tool.
enum class EditorKind { mapLocal, mapRemote, blockRule, rewriteRule, requestComposer };

// Opens editors by kind. Each area registers the factory of its own editor; the row menu asks for a kind
// with the exchange to prefill, and the window's editor host shows what the factory builds. A new editor
// is one registration in its area, nothing in the list. Main thread only.
class EditorRouter : public QObject {
    Q_OBJECT

public:
    // Builds the editor, prefilled from the exchange, as a dialog of the given window.
    using Factory = std::function<QDialog*(const TrafficEntry& entry, QWidget* parent)>;

    struct Request {
        EditorKind kind;
        TrafficEntry entry;
    };

    explicit EditorRouter(QObject* parent = nullptr) : QObject(parent) {}

    // A later registration of the same kind replaces the earlier one.
    void registerEditor(EditorKind kind, Factory factory);
    bool hasEditor(EditorKind kind) const { return factories_.contains(int(kind)); }
    // Null when no editor of that kind is registered.
    QDialog* createEditor(const Request& request, QWidget* parent) const;

    // The editor asked for and not closed yet.
    const std::optional<Request>& openRequest() const { return openRequest_; }
    void open(EditorKind kind, const TrafficEntry& entry);
    // Closes the open editor when it is of that kind.
    void close(EditorKind kind);

signals:
    void openRequestChanged();

private:
    QHash<int, Factory> factories_;
    std::optional<Request> openRequest_;
};
