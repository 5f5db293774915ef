#pragma once

#include "BodyPreview/JsonTreeNode.h"
#include "BodyPreview/ResponseBodyPresentation.h"

#include <QDialog>

#include <memory>
#include <optional>

class QStackedLayout;
class QLabel;
class QPushButton;
class IconChip;
namespace Platform {
class Scheduler;
}

enum class ExpandedJsonMode { pretty, raw, tree };

// What the expanded view shows, from the inline preview's state.
struct ExpandedBodyContent {
    DisplayedBody body;
    bool hasCopyableJson = false;
    QString cleanedText;                         // control characters replaced, cut at 500,000 characters
    ResponseBodyPresentation inlinePresentation; // for an empty body: the status message or gRPC text
    std::optional<QString> cutNotice;            // the body is only the captured start of a longer one
};

// The whole response body in a large modal sheet: Pretty, Raw and Tree for JSON, selectable text otherwise.
// The tree is built at most once while the sheet is open, off the GUI thread for large bodies.
class ExpandedBodyView : public QDialog {
    Q_OBJECT

public:
    ExpandedBodyView(ExpandedBodyContent content, bool isDarkMode, Platform::Scheduler& scheduler,
                     QWidget* parent = nullptr);
    ~ExpandedBodyView() override;

    ExpandedJsonMode mode() const { return mode_; }
    void setMode(ExpandedJsonMode mode);
    int treeBuildCount() const { return treeBuildCount_; }
    bool hasTree() const { return treeRoot_ != nullptr; }
    // The texts of the tree's error panel, when it shows.
    QStringList errorTexts() const;
    // The text shown by the text views (highlighter or selectable block).
    QString shownText() const;
    QWidget* currentContent() const;
    void setToastVisible(bool visible);
    IconChip* copyButton() const { return copy_; }
    IconChip* exitButton() const { return exit_; }
    QList<QPushButton*> modeButtons() const { return modeButtons_; }

signals:
    void copyRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadExpandedJson();
    void showMode();
    void placeOverlay();

    ExpandedBodyContent content_;
    bool isDarkMode_;
    Platform::Scheduler& scheduler_;
    ExpandedJsonMode mode_ = ExpandedJsonMode::pretty;
    std::shared_ptr<JsonTreeNode> treeRoot_;
    std::optional<QString> treeError_;
    bool treeLoading_ = false;
    int treeBuildCount_ = 0;
    QStackedLayout* stack_ = nullptr;
    QWidget* textPage_ = nullptr;
    QWidget* treePage_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* toast_ = nullptr;
    IconChip* copy_ = nullptr;
    IconChip* exit_ = nullptr;
    QList<QPushButton*> modeButtons_;
    QStringList errorTexts_;
};
