#include "BodyPreview/JsonTreeModel.h"
#include "BodyPreview/JsonTreeNode.h"
#include "BodyPreview/Views/JsonTreeView.h"

#include <QTreeView>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<JsonTreeNode> tree(const QString& text) {
    auto result = parseJsonTree(text);
    EXPECT_TRUE(std::holds_alternative<JsonTreeNode>(result));
    return std::make_shared<JsonTreeNode>(std::get<JsonTreeNode>(std::move(result)));
}

TEST(JsonTree, MembersInCodePointOrderWithPreviews) {
    const auto root = tree(QStringLiteral(R"({"b": 1, "B": "x\ny", "a": [true, null, {}]})"));
    EXPECT_EQ(root->title, "root");
    EXPECT_EQ(root->valuePreview, "{3}");
    ASSERT_EQ(root->childCount(), 3);
    const auto& c = *root->children;
    EXPECT_EQ(c[0].title, "B");
    EXPECT_EQ(c[0].valuePreview, "\"x\\ny\"");
    EXPECT_EQ(c[1].title, "a");
    EXPECT_EQ(c[1].valuePreview, "[3]");
    EXPECT_EQ((*c[1].children)[0].kind, JsonTreeNode::ValueKind::boolean);
    EXPECT_EQ((*c[1].children)[1].valuePreview, "null");
    EXPECT_EQ((*c[1].children)[2].valuePreview, "{0}");
    EXPECT_EQ((*c[1].children)[2].title, "[2]");
    EXPECT_EQ(c[2].title, "b");
    EXPECT_EQ(c[2].kind, JsonTreeNode::ValueKind::number);
}

TEST(JsonTree, ParseErrorsAreReadable) {
    EXPECT_TRUE(std::holds_alternative<QString>(parseJsonTree(QStringLiteral("42"))));
    const auto broken = parseJsonTree(QStringLiteral("{\"a\": "));
    ASSERT_TRUE(std::holds_alternative<QString>(broken));
    EXPECT_FALSE(std::get<QString>(broken).isEmpty());
    // A lone surrogate cannot be written as UTF-8.
    const auto lone = parseJsonTree(QString(QChar(0xd800)) + QStringLiteral("{}"));
    EXPECT_EQ(std::get<QString>(lone), QStringLiteral("Response is not valid UTF-8 JSON."));
}

TEST(JsonTree, CollapseThenExpandRestoresTheRowsBelow) {
    JsonTreeView view(tree(QStringLiteral(R"({"a": {"x": 1, "y": [2]}, "b": 3})")), false);
    view.resize(400, 400);
    view.show();
    const QStringList full = {"root", "  a", "    x", "    y", "      [0]", "  b"};
    EXPECT_EQ(view.visibleRowTitles(), full);
    // Close "a" first, then the root; reopening the root shows "a" still closed.
    const QModelIndex root = view.model()->index(0, 0);
    const QModelIndex a = view.model()->index(0, 0, root);
    view.toggle(a);
    EXPECT_EQ(view.visibleRowTitles(), (QStringList{"root", "  a", "  b"}));
    view.toggle(root);
    EXPECT_EQ(view.visibleRowTitles(), QStringList{"root"});
    view.toggle(root);
    EXPECT_EQ(view.visibleRowTitles(), (QStringList{"root", "  a", "  b"}));
    view.toggle(a);
    EXPECT_EQ(view.visibleRowTitles(), full);
}

TEST(JsonTree, LargeDocumentsOpenWithTheFirstLevelShown) {
    QString text = QStringLiteral("[");
    for (int i = 0; i < 6000; ++i) {
        text += QStringLiteral("[1],");
    }
    text += QStringLiteral("[1]]");
    JsonTreeView view(tree(text), true);
    EXPECT_TRUE(view.isExpanded(view.model()->index(0, 0)));
    const QModelIndex first = view.model()->index(0, 0, view.model()->index(0, 0));
    EXPECT_FALSE(view.isExpanded(first));
    view.toggle(first);
    EXPECT_TRUE(view.isExpanded(first));
}

} // namespace
