#pragma once

#include "BodyPreview/JsonHighlightRanges.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct JsonEditorText;
class LineNumberGutter;
class StringBinding;
class QTextDocument;
namespace Platform {
class Scheduler;
}

// The syntax-coloured text view of JSON (and any body text) with a line-number gutter: read-only from a text,
// or editable over a binding. Large texts are laid out and coloured off the GUI thread, colours are applied
// to the lines on screen first, and very long lines are shown in pieces (copying still gives the text).
class JSONSyntaxHighlighter : public QPlainTextEdit {
    Q_OBJECT

public:
    using HeightBinding = std::function<void(qreal height)>;
    static constexpr int gutterWidth = 44;
    // Texts above this many UTF-16 units are prepared on the thread pool.
    static constexpr qsizetype backgroundThreshold = 200000;
    // Longer lines of a read-only text are cut into display pieces of this size.
    static constexpr qsizetype linePieceLength = 2000;
    // A large document is handed to the GUI thread in slices of about this many UTF-16 units.
    static constexpr qsizetype sliceLength = 16384;

    // Large texts are prepared in scheduler's background.
    JSONSyntaxHighlighter(const QString& text, bool isDarkMode, Platform::Scheduler& scheduler,
                          QWidget* parent = nullptr, HeightBinding contentHeight = {});
    JSONSyntaxHighlighter(StringBinding* binding, bool isDarkMode, Platform::Scheduler& scheduler,
                          QWidget* parent = nullptr, HeightBinding contentHeight = {});
    ~JSONSyntaxHighlighter() override;

    // A new description from the caller: the read-only text (ignored when editable) and the dark flag.
    // Nothing happens when both equal what was last applied.
    void updateView(const QString& readOnlyText, bool isDarkMode);

    bool isEditableMode() const { return binding_ != nullptr; }
    bool isDarkMode() const { return isDarkMode_; }
    // The text shown, exactly as given or as edited (line ends and no-break spaces kept).
    const QString& shownText() const { return shownText_; }
    // The document holds the text (immediately for small texts, later for large ones).
    bool isReady() const { return ready_; }
    // Every slice of a large text is in the document.
    bool isFullyLoaded() const;
    // Colour applications so far (each replaces the whole text's colours).
    int applyCount() const { return applyCount_; }
    // The role painted at a position of the shown text, once its line has been coloured.
    JsonColorRole roleAt(qsizetype shownPosition) const;
    // The 1-based line of a block for the gutter; 0 for a display piece that continues a line.
    int lineNumberOfBlock(const QTextBlock& block) const;
    // The text's line count as the size estimate counts it.
    static int estimateLineCount(const QString& text);

signals:
    void ready();
    // The visible lines have their colours.
    void visibleColoured();
    void fullyLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    friend class LineNumberGutter;

    void setUp(bool editable);
    void apply(const QString& text, bool isDarkMode);
    void install(std::unique_ptr<JsonEditorText> prepared);
    void onTextEdited();
    void appendSlice(quint64 generation);
    void scheduleColouring();
    void colourVisibleBlocks();
    void scheduleContentHeight();
    void updateContentHeight();
    qsizetype toShown(qsizetype docPosition) const;
    qsizetype toDoc(qsizetype shownPosition) const;
    void applyPalette();

    StringBinding* binding_ = nullptr;
    bool isDarkMode_ = false;
    bool isApplyingHighlight_ = false;
    bool ready_ = false;
    bool colouringPending_ = false;
    bool heightPending_ = false;
    int applyCount_ = 0;
    int colourGeneration_ = 1;
    quint64 prepareGeneration_ = 0;
    std::optional<QString> lastAppliedString_;
    std::optional<bool> lastAppliedDarkMode_;
    QString shownText_;
    QString docRaw_; // editable mode: the document's raw text at the last sync
    std::unique_ptr<JsonEditorText> prepared_;
    HeightBinding contentHeight_;
    Platform::Scheduler& scheduler_;
    qreal lastReportedHeight_ = 0;
    LineNumberGutter* gutter_ = nullptr;
};
