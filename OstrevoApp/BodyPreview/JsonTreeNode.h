#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>
#include <vector>

// One value of a parsed JSON document, as the tree shows it.
struct JsonTreeNode {
    enum class ValueKind { object, array, string, number, boolean, null, other };

    QUuid id;
    QString title;
    std::optional<QString> valuePreview;
    std::optional<std::vector<JsonTreeNode>> children; // objects and arrays only
    ValueKind kind = ValueKind::other;
    // Set by linkJsonTreeParents once the root sits where it stays, so views can walk upwards.
    const JsonTreeNode* parent = nullptr;
    int row = 0;

    qsizetype childCount() const { return children ? qsizetype(children->size()) : 0; }
};

// The subtree of a value: object members in code-point order of their names, array elements as "[i]",
// previews "{n}", "[n]", strings quoted with line feeds shown as \n. No key gives the title "root".
JsonTreeNode buildJsonTree(const std::optional<QString>& key, const nlohmann::json& value);
// Points every node at its parent; call again whenever the root has moved.
void linkJsonTreeParents(JsonTreeNode& root);
void collectNodeIds(const JsonTreeNode& node, QSet<QUuid>& ids);
qsizetype countNodes(const JsonTreeNode& node);

// Parses a body and builds its tree: an object or array at the top, else the parser's message; a text that
// is not valid UTF-16 gives "Response is not valid UTF-8 JSON.". Pure, for a worker thread.
std::variant<JsonTreeNode, QString> parseJsonTree(const QString& text);
