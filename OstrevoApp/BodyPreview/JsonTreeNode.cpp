#include "BodyPreview/JsonTreeNode.h"

#include "BodyPreview/BodyTextLimits.h"

#include <QStringEncoder>

#include <nlohmann/json.hpp>

namespace {

QString numberText(const nlohmann::json& value) {
    return QString::fromStdString(value.dump());
}

void linkParentsOf(JsonTreeNode& node) {
    if (!node.children) {
        return;
    }
    int row = 0;
    for (JsonTreeNode& child : *node.children) {
        child.parent = &node;
        child.row = row++;
        linkParentsOf(child);
    }
}

JsonTreeNode build(const QString& title, const nlohmann::json& value) {
    JsonTreeNode node;
    node.id = QUuid::createUuid();
    node.title = BodyTextLimits::cutForLabel(title);
    using Kind = JsonTreeNode::ValueKind;
    if (value.is_object()) {
        node.kind = Kind::object;
        node.valuePreview = QStringLiteral("{%1}").arg(value.size());
        std::vector<JsonTreeNode> children;
        children.reserve(value.size());
        // nlohmann keeps members in a std::map: byte order of UTF-8 names, which is code-point order.
        for (auto it = value.begin(); it != value.end(); ++it) {
            children.push_back(build(QString::fromStdString(it.key()), it.value()));
        }
        node.children = std::move(children);
    } else if (value.is_array()) {
        node.kind = Kind::array;
        node.valuePreview = QStringLiteral("[%1]").arg(value.size());
        std::vector<JsonTreeNode> children;
        children.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) {
            children.push_back(build(QStringLiteral("[%1]").arg(i), value[i]));
        }
        node.children = std::move(children);
    } else if (value.is_null()) {
        node.kind = Kind::null;
        node.valuePreview = QStringLiteral("null");
    } else if (value.is_boolean()) {
        node.kind = Kind::boolean;
        node.valuePreview = value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (value.is_number()) {
        node.kind = Kind::number;
        node.valuePreview = numberText(value);
    } else if (value.is_string()) {
        node.kind = Kind::string;
        QString s = BodyTextLimits::cutForLabel(QString::fromStdString(value.get<std::string>()));
        s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        node.valuePreview = QLatin1Char('"') + s + QLatin1Char('"');
    } else {
        node.kind = Kind::other;
        node.valuePreview = QString::fromStdString(value.dump());
    }
    return node;
}

} // namespace

JsonTreeNode buildJsonTree(const std::optional<QString>& key, const nlohmann::json& value) {
    return build(key.value_or(QStringLiteral("root")), value);
}

void linkJsonTreeParents(JsonTreeNode& root) {
    root.parent = nullptr;
    root.row = 0;
    linkParentsOf(root);
}

void collectNodeIds(const JsonTreeNode& node, QSet<QUuid>& ids) {
    ids.insert(node.id);
    if (node.children) {
        for (const JsonTreeNode& child : *node.children) {
            collectNodeIds(child, ids);
        }
    }
}

qsizetype countNodes(const JsonTreeNode& node) {
    qsizetype n = 1;
    if (node.children) {
        for (const JsonTreeNode& child : *node.children) {
            n += countNodes(child);
        }
    }
    return n;
}

std::variant<JsonTreeNode, QString> parseJsonTree(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return QStringLiteral("Response is not valid UTF-8 JSON.");
    }
    try {
        nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        if (!value.is_object() && !value.is_array()) {
            return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        }
        return buildJsonTree(std::nullopt, value);
    } catch (const nlohmann::json::exception& error) {
        // The message quotes the token it stopped at, which may be the rest of the body.
        return BodyTextLimits::cutForLabel(QString::fromUtf8(error.what()));
    }
}
