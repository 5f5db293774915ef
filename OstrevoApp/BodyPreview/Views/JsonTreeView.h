#pragma once

#include "BodyPreview/JsonTreeNode.h"

#include <QSet>
#include <QTreeView>
#include <QUuid>

#include <memory>

class JsonTreeModel;

// The outline of a JSON document: one row per value, a chevron for every non-empty object or array, titles
// in the key colour and one-line previews coloured by kind. The expanded set is the only expansion state, so
// a collapsed node's descendants come back as they were.
class JsonTreeView : public QTreeView {
    Q_OBJECT

public:
    // Trees up to this many nodes open fully expanded; larger ones open with only the root expanded.
    static constexpr qsizetype fullyExpandedLimit = 10000;

    JsonTreeView(std::shared_ptr<JsonTreeNode> root, bool isDarkMode, QWidget* parent = nullptr);

    JsonTreeModel* treeModel() const { return model_; }
    bool isDarkMode() const { return isDarkMode_; }
    // Flips a node as its chevron does.
    void toggle(const QModelIndex& index);
    // Titles of the rows shown, top to bottom, indented two spaces per depth (for tests and tools).
    QStringList visibleRowTitles() const;
    // The chevron's cell within a row's rectangle.
    static QRect chevronRect(const QRect& rowRect, int depth);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyExpansion(const QModelIndex& parent);
    int depthOf(const QModelIndex& index) const;

    JsonTreeModel* model_;
    QSet<QUuid> expandedIds_;
    bool isDarkMode_;
};
