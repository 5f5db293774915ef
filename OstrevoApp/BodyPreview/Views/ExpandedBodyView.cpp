#include "BodyPreview/Views/ExpandedBodyView.h"

#include "BodyPreview/JSONColors.h"
#include "BodyPreview/Views/IconChip.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/JsonTreeView.h"
#include "Platform/Scheduler.h"
#include "Widgets/SelectableMonospacedTextBlock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

ExpandedBodyView::ExpandedBodyView(ExpandedBodyContent content, bool isDarkMode,
                                   Platform::Scheduler& scheduler, QWidget* parent)
    : QDialog(parent), content_(std::move(content)), isDarkMode_(isDarkMode), scheduler_(scheduler) {
    setModal(true);
    setMinimumSize(1200, 760);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* frame = new QWidget(this);
    stack_ = new QStackedLayout(frame);
    outer->addWidget(frame);
    if (!content_.hasCopyableJson) {
        if (content_.body.text.isEmpty()) {
            auto* label = new QLabel(content_.inlinePresentation.text, frame);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setContentsMargins(16, 16, 16, 16);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            textPage_ = label;
        } else {
            textPage_ = selectableMonospacedTextBlock(content_.cleanedText, frame);
        }
    } else {
        // Pretty and Raw show the same whole text, coloured.
        textPage_ = new JSONSyntaxHighlighter(content_.body.text, isDarkMode_, scheduler_, frame);
    }
    stack_->addWidget(textPage_);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("expandedHeader"));
    // The controls float over the text: their own backdrop keeps them readable over long lines.
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setStyleSheet(QStringLiteral("#expandedHeader { background: palette(window); "
                                          "border: 1px solid rgba(127, 127, 127, 0.3); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(8);
    if (content_.hasCopyableJson) {
        auto* picker = new QWidget(header_);
        auto* pickerRow = new QHBoxLayout(picker);
        pickerRow->setContentsMargins(0, 0, 0, 0);
        pickerRow->setSpacing(0);
        const std::pair<ExpandedJsonMode, QString> modes[] = {
            {ExpandedJsonMode::pretty, QStringLiteral("Pretty")},
            {ExpandedJsonMode::raw, QStringLiteral("Raw")},
            {ExpandedJsonMode::tree, QStringLiteral("Tree")}};
        for (const auto& [mode, title] : modes) {
            auto* button = new QPushButton(title, picker);
            button->setCheckable(true);
            button->setFlat(true);
            QFont font = button->font();
            font.setPointSizeF(11);
            button->setFont(font);
            connect(button, &QPushButton::clicked, this, [this, mode = mode] { setMode(mode); });
            pickerRow->addWidget(button);
            modeButtons_.append(button);
        }
        row->addWidget(picker);
        copy_ = new IconChip(QStringLiteral("doc.on.doc"), QStringLiteral("Copy full JSON"), header_);
        connect(copy_, &QToolButton::clicked, this, &ExpandedBodyView::copyRequested);
        row->addWidget(copy_);
    }
    exit_ = new IconChip(QStringLiteral("arrow.down.right.and.arrow.up.left"),
                         QStringLiteral("Exit fullscreen body view"), header_);
    connect(exit_, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(exit_);
    // Escape closes the sheet wherever the focus is, even in a view that would keep the key.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
    toast_ = new QLabel(QStringLiteral("JSON copied"), this);
    toast_->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0,0,0,199); border-radius: 11px; padding: 6px 10px; "
        "font-weight: 600; }"));
    toast_->hide();
    showMode();
}

QWidget* ExpandedBodyView::currentContent() const {
    return stack_->currentWidget();
}

QStringList ExpandedBodyView::errorTexts() const {
    return errorTexts_;
}

QString ExpandedBodyView::shownText() const {
    if (auto* highlighter = qobject_cast<JSONSyntaxHighlighter*>(textPage_)) {
        return highlighter->shownText();
    }
    if (auto* block = qobject_cast<QPlainTextEdit*>(textPage_)) {
        return block->toPlainText();
    }
    if (auto* label = qobject_cast<QLabel*>(textPage_)) {
        return label->text();
    }
    return {};
}

void ExpandedBodyView::setMode(ExpandedJsonMode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    loadExpandedJson();
    showMode();
}

void ExpandedBodyView::loadExpandedJson() {
    if (!content_.hasCopyableJson || mode_ != ExpandedJsonMode::tree || treeRoot_ || treeLoading_) {
        return;
    }
    ++treeBuildCount_;
    const QString text = content_.body.text;
    // Parsed, built and linked wherever it runs; only the finished tree comes to the GUI thread.
    struct Built {
        std::shared_ptr<JsonTreeNode> root;
        QString error;
    };
    const auto build = [text] {
        Built built;
        auto result = parseJsonTree(text);
        if (auto* node = std::get_if<JsonTreeNode>(&result)) {
            built.root = std::make_shared<JsonTreeNode>(std::move(*node));
            linkJsonTreeParents(*built.root);
        } else {
            built.error = std::get<QString>(result);
        }
        return built;
    };
    const auto finish = [this](Built built) {
        treeLoading_ = false;
        if (built.root) {
            treeRoot_ = std::move(built.root);
            treeError_.reset();
        } else {
            treeError_ = built.error;
        }
        if (treePage_) {
            stack_->removeWidget(treePage_);
            treePage_->deleteLater();
            treePage_ = nullptr;
        }
        showMode();
    };
    if (text.size() <= JSONSyntaxHighlighter::backgroundThreshold) {
        finish(build());
        return;
    }
    treeLoading_ = true;
    // Shown only if the sheet is still open when the tree is built.
    auto built = std::make_shared<Built>();
    scheduler_.background(
        this, [built, build] { *built = build(); }, [built, finish] { finish(std::move(*built)); });
}

ExpandedBodyView::~ExpandedBodyView() {
    // A large tree is freed on the pool: hundreds of thousands of nodes are not the GUI thread's job.
    delete treePage_;
    treePage_ = nullptr;
    if (treeRoot_ && treeRoot_.use_count() == 1) {
        scheduler_.background(nullptr, [root = std::move(treeRoot_)]() mutable { root.reset(); }, {});
    }
}

void ExpandedBodyView::showMode() {
    for (int i = 0; i < modeButtons_.size(); ++i) {
        modeButtons_[i]->setChecked(i == int(mode_));
        QFont font = modeButtons_[i]->font();
        font.setBold(i == int(mode_));
        modeButtons_[i]->setFont(font);
    }
    if (!content_.hasCopyableJson || mode_ != ExpandedJsonMode::tree) {
        stack_->setCurrentWidget(textPage_);
        return;
    }
    if (!treePage_) {
        if (treeRoot_) {
            treePage_ = new JsonTreeView(treeRoot_, isDarkMode_, stack_->parentWidget());
        } else {
            auto* page = new QWidget(stack_->parentWidget());
            page->setAutoFillBackground(true);
            QPalette pal = page->palette();
            pal.setColor(QPalette::Window, JSONColors{isDarkMode_}.treeBackground());
            page->setPalette(pal);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(16, 16, 16, 16);
            column->setSpacing(8);
            errorTexts_.clear();
            if (!treeLoading_) {
                // A cut body is not whole JSON: a parse error would blame the server for the capture limit.
                const bool cut = content_.cutNotice.has_value();
                auto* title = new QLabel(cut ? QStringLiteral("The body was cut")
                                             : QStringLiteral("Unable to parse JSON tree"),
                                         page);
                QFont font = title->font();
                font.setPointSizeF(14);
                font.setWeight(QFont::DemiBold);
                title->setFont(font);
                auto* detail =
                    new QLabel(cut ? *content_.cutNotice + QStringLiteral(", so it is not whole JSON.")
                                   : treeError_.value_or(QStringLiteral("Invalid JSON")),
                               page);
                detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
                detail->setWordWrap(true);
                column->addWidget(title);
                column->addWidget(detail);
                errorTexts_ = {title->text(), detail->text()};
                if (cut) {
                    auto* asText = new QPushButton(QStringLiteral("Show Captured Text"), page);
                    asText->setObjectName(QStringLiteral("showCapturedText"));
                    connect(asText, &QPushButton::clicked, this, [this] { setMode(ExpandedJsonMode::raw); });
                    column->addWidget(asText, 0, Qt::AlignLeft);
                }
            }
            column->addStretch();
            treePage_ = page;
        }
        stack_->addWidget(treePage_);
    }
    stack_->setCurrentWidget(treePage_);
}

void ExpandedBodyView::setToastVisible(bool visible) {
    toast_->setVisible(visible);
    if (visible) {
        toast_->adjustSize();
        placeOverlay();
        toast_->raise();
    }
}

void ExpandedBodyView::placeOverlay() {
    header_->adjustSize();
    header_->move(width() - 12 - header_->width(), 12);
    header_->raise();
    // Left of the header buttons, whatever their width.
    toast_->move(std::min(width() - 110, header_->x() - 8) - toast_->width(), 12);
}

void ExpandedBodyView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeOverlay();
}
