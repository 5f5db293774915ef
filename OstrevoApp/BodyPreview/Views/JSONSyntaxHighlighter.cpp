#include "BodyPreview/Views/JSONSyntaxHighlighter.h"

#include "BodyPreview/JSONColors.h"
#include "BodyPreview/StringBinding.h"
#include "BodyPreview/Views/JsonEditorText.h"
#include "BodyPreview/Views/LineNumberGutter.h"
#include "Platform/Scheduler.h"
#include "Widgets/MonospaceFont.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// The size of the inspector's other monospaced content (URL, header rows), so a body reads as they do.
QFont editorFont() {
    QFont font = monospaceFont();
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    return font;
}

QColor colourOf(JsonColorRole role, const JSONColors& c) {
    switch (role) {
    case JsonColorRole::Key:
        return c.key();
    case JsonColorRole::String:
        return c.string();
    case JsonColorRole::Number:
        return c.number();
    case JsonColorRole::Boolean:
        return c.boolean();
    case JsonColorRole::Null:
        return c.null();
    case JsonColorRole::Punctuation:
        return c.punctuation();
    case JsonColorRole::Base:
        break;
    }
    return c.baseText();
}

} // namespace

JSONSyntaxHighlighter::JSONSyntaxHighlighter(const QString& text, bool isDarkMode,
                                             Platform::Scheduler& scheduler, QWidget* parent,
                                             HeightBinding contentHeight)
    : QPlainTextEdit(parent), isDarkMode_(isDarkMode), contentHeight_(std::move(contentHeight)),
      scheduler_(scheduler) {
    setUp(false);
    apply(text, isDarkMode);
}

JSONSyntaxHighlighter::JSONSyntaxHighlighter(StringBinding* binding, bool isDarkMode,
                                             Platform::Scheduler& scheduler, QWidget* parent,
                                             HeightBinding contentHeight)
    : QPlainTextEdit(parent), binding_(binding), isDarkMode_(isDarkMode),
      contentHeight_(std::move(contentHeight)), scheduler_(scheduler) {
    setUp(true);
    apply(binding->value(), isDarkMode);
    connect(binding, &StringBinding::valueChanged, this,
            [this](const QString&) { updateView(QString(), isDarkMode_); });
    connect(this, &QPlainTextEdit::textChanged, this, &JSONSyntaxHighlighter::onTextEdited);
}

JSONSyntaxHighlighter::~JSONSyntaxHighlighter() {
    // The document must outlive the edit's use of it. Letting go of it empties the view: that is no edit,
    // and must not write an empty text into the binding.
    isApplyingHighlight_ = true;
    QPlainTextEdit::setDocument(nullptr);
    if (prepared_ && prepared_->doc && prepared_->doc->characterCount() > backgroundThreshold) {
        // Freeing hundreds of thousands of blocks is work for the pool; the document leaves every thread
        // first, so nothing delivers events to it meanwhile.
        QTextDocument* doc = prepared_->doc.release();
        doc->moveToThread(nullptr);
        scheduler_.background(nullptr, [doc] { delete doc; }, {});
    }
}

void JSONSyntaxHighlighter::setUp(bool editable) {
    setReadOnly(!editable);
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(editable);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(editorFont());
    // The document margin of 4 puts the text 48 px in, 4 right of the gutter.
    setViewportMargins(gutterWidth, 0, 0, 0);
    // The background is chosen once, by the dark flag at creation.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, JSONColors{isDarkMode_}.background());
    pal.setColor(QPalette::Text, JSONColors{isDarkMode_}.baseText());
    setPalette(pal);
    gutter_ = new LineNumberGutter(this);
    QPalette gutterPalette = QApplication::palette();
    gutterPalette.setColor(QPalette::Text, JSONColors{isDarkMode_}.baseText());
    if (isDarkMode_) {
        gutterPalette.setColor(QPalette::AlternateBase, QColor(34, 35, 40));
    }
    gutter_->setPalette(gutterPalette);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        scheduleColouring();
        gutter_->update();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0) {
            gutter_->scroll(0, dy);
        } else {
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
        }
        // The edit scrolls itself with the scroll bar's signals blocked (End, Page Down, the arrow keys, a
        // click in the scroll bar's track): only this request tells that other lines have come into view.
        scheduleColouring();
    });
}

void JSONSyntaxHighlighter::applyPalette() {
    QPalette pal = palette();
    pal.setColor(QPalette::Text, JSONColors{isDarkMode_}.baseText());
    setPalette(pal);
}

void JSONSyntaxHighlighter::updateView(const QString& readOnlyText, bool isDarkMode) {
    const QString text = binding_ ? binding_->value() : readOnlyText;
    if (lastAppliedString_ && *lastAppliedString_ == text && lastAppliedDarkMode_ &&
        *lastAppliedDarkMode_ == isDarkMode) {
        return;
    }
    if (lastAppliedString_ && *lastAppliedString_ == text) {
        // Only the palette changed: recolour what is laid out, keep the document and the selection.
        isDarkMode_ = isDarkMode;
        lastAppliedDarkMode_ = isDarkMode;
        ++applyCount_;
        ++colourGeneration_;
        applyPalette();
        scheduleColouring();
        return;
    }
    const QTextCursor before = textCursor();
    const int location = before.selectionStart();
    const int length = before.selectionEnd() - before.selectionStart();
    apply(text, isDarkMode);
    if (binding_ && ready_) {
        const int total = document()->characterCount() - 1;
        const int newLocation = std::min(total, location);
        const int newLength = std::min(std::max(total - newLocation, 0), length);
        QTextCursor cursor(document());
        cursor.setPosition(newLocation);
        cursor.setPosition(newLocation + newLength, QTextCursor::KeepAnchor);
        isApplyingHighlight_ = true;
        setTextCursor(cursor);
        isApplyingHighlight_ = false;
    }
}

void JSONSyntaxHighlighter::apply(const QString& text, bool isDarkMode) {
    isDarkMode_ = isDarkMode;
    shownText_ = text;
    lastAppliedString_ = text;
    lastAppliedDarkMode_ = isDarkMode;
    ++applyCount_;
    ++colourGeneration_;
    applyPalette();
    const quint64 generation = ++prepareGeneration_;
    const bool split = !binding_;
    const bool editable = binding_ != nullptr;
    if (text.size() <= backgroundThreshold) {
        install(JsonEditorText::make(text, editorFont(), linePieceLength, split, editable));
        return;
    }
    ready_ = false;
    QThread* mainThread = QApplication::instance()->thread();
    QPointer<JSONSyntaxHighlighter> self(this);
    auto prepared = std::make_shared<std::unique_ptr<JsonEditorText>>();
    // No context: the completion always runs, so a document made for a view gone meanwhile is let go of
    // on the thread it was handed to.
    scheduler_.background(
        nullptr,
        [prepared, text, split, editable, mainThread] {
            // A read-only document starts with its first screens; the rest follows in slices, so installing
            // it never lays out hundreds of thousands of lines in one go on the GUI thread.
            *prepared = JsonEditorText::make(text, editorFont(), linePieceLength, split, editable,
                                             editable ? -1 : sliceLength);
            (*prepared)->doc->moveToThread(mainThread);
        },
        [self, prepared, generation] {
            std::unique_ptr<JsonEditorText> made = std::move(*prepared);
            if (self && self->prepareGeneration_ == generation) {
                self->install(std::move(made));
            }
        });
}

void JSONSyntaxHighlighter::install(std::unique_ptr<JsonEditorText> prepared) {
    isApplyingHighlight_ = true;
    setDocument(prepared->doc.get());
    prepared_ = std::move(prepared);
    if (binding_) {
        docRaw_ = document()->toRawText();
    }
    isApplyingHighlight_ = false;
    ready_ = true;
    viewport()->update();
    gutter_->update();
    scheduleColouring();
    scheduleContentHeight();
    emit ready();
    if (!prepared_->pending.isEmpty()) {
        QTimer::singleShot(0, this, [this, generation = prepareGeneration_] { appendSlice(generation); });
    }
}

void JSONSyntaxHighlighter::appendSlice(quint64 generation) {
    if (generation != prepareGeneration_ || !prepared_ || prepared_->pending.isEmpty()) {
        return;
    }
    // Small slices until a few milliseconds are spent, then back to the event loop: the GUI thread never
    // holds on to a large document for long, however busy the machine is.
    QElapsedTimer spent;
    spent.start();
    QString& pending = prepared_->pending;
    const int scroll = verticalScrollBar()->value();
    isApplyingHighlight_ = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    while (!pending.isEmpty() && spent.elapsed() < 8) {
        qsizetype cut = pending.size() > sliceLength ? pending.indexOf(QLatin1Char('\n'), sliceLength) : -1;
        if (cut < 0) {
            cut = pending.size();
        }
        cursor.insertText(pending.left(cut));
        pending.remove(0, cut);
    }
    isApplyingHighlight_ = false;
    verticalScrollBar()->setValue(scroll);
    gutter_->update();
    if (pending.isEmpty()) {
        pending.squeeze();
        scheduleContentHeight();
        emit fullyLoaded();
        return;
    }
    QTimer::singleShot(0, this, [this, generation] { appendSlice(generation); });
}

bool JSONSyntaxHighlighter::isFullyLoaded() const {
    return ready_ && (!prepared_ || prepared_->pending.isEmpty());
}

void JSONSyntaxHighlighter::onTextEdited() {
    if (isApplyingHighlight_ || !binding_ || !prepared_) {
        return;
    }
    const QString raw = document()->toRawText();
    const qsizetype oldSize = docRaw_.size();
    const qsizetype newSize = raw.size();
    const qsizetype common = std::min(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < common && raw[prefix] == docRaw_[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < common - prefix && raw[newSize - 1 - suffix] == docRaw_[oldSize - 1 - suffix]) {
        ++suffix;
    }
    // Write back only what changed, so CR LF line ends and no-break spaces elsewhere stay as they were.
    const QString lineBreak =
        shownText_.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString inserted = raw.mid(prefix, newSize - suffix - prefix);
    inserted.replace(QChar(QChar::ParagraphSeparator), lineBreak);
    const qsizetype shownStart = prepared_->toShown(prefix);
    const qsizetype shownEnd = prepared_->toShown(oldSize - suffix);
    const QString next = shownText_.left(shownStart) + inserted + shownText_.mid(shownEnd);
    docRaw_ = raw;
    shownText_ = next;
    lastAppliedString_ = next;
    lastAppliedDarkMode_ = isDarkMode_;
    // Rebuild the position map and colours for the edited text, keeping the document (and its undo).
    auto remapped = JsonEditorText::make(QString(), editorFont(), linePieceLength, false, true);
    remapped->doc.reset();
    remapped->runs = jsonColorRuns(next);
    const qsizetype n = next.size();
    qsizetype docPos = 0;
    for (qsizetype i = 0; i < n; ++i, ++docPos) {
        if (next[i] == QLatin1Char('\r') && i + 1 < n && next[i + 1] == QLatin1Char('\n')) {
            remapped->crlfShown.push_back(i);
            remapped->crlfDoc.push_back(docPos);
            ++i;
        }
    }
    for (JsonColorRange& run : remapped->runs) {
        const qsizetype start = remapped->toDoc(run.start);
        run.length = std::max<qsizetype>(remapped->toDoc(run.start + run.length) - start, 0);
        run.start = start;
    }
    remapped->doc = std::move(prepared_->doc);
    prepared_ = std::move(remapped);
    if (binding_->value() != next) {
        binding_->setValue(next);
    }
    ++applyCount_;
    ++colourGeneration_;
    scheduleColouring();
    scheduleContentHeight();
}

void JSONSyntaxHighlighter::scheduleColouring() {
    if (colouringPending_) {
        return;
    }
    colouringPending_ = true;
    QTimer::singleShot(0, this, &JSONSyntaxHighlighter::colourVisibleBlocks);
}

void JSONSyntaxHighlighter::colourVisibleBlocks() {
    colouringPending_ = false;
    if (!prepared_ || !ready_) {
        return;
    }
    const JSONColors colors{isDarkMode_};
    const auto& runs = prepared_->runs;
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    // One screen beyond the visible one, so a short scroll finds its lines coloured.
    const qreal limit = std::max(viewport()->height(), 400) * 2;
    bool coloured = false;
    isApplyingHighlight_ = true;
    while (block.isValid() && top <= limit) {
        if (block.userState() != colourGeneration_) {
            coloured = true;
            const qsizetype pos = block.position();
            const qsizetype len = block.length();
            QList<QTextLayout::FormatRange> formats;
            auto it =
                std::lower_bound(runs.begin(), runs.end(), pos, [](const JsonColorRange& r, qsizetype p) {
                    return r.start + r.length <= p;
                });
            for (; it != runs.end() && it->start < pos + len; ++it) {
                const qsizetype s = std::max(it->start, pos);
                const qsizetype e = std::min(it->start + it->length, pos + len);
                if (e <= s) {
                    continue;
                }
                QTextLayout::FormatRange range;
                range.start = int(s - pos);
                range.length = int(e - s);
                range.format.setForeground(colourOf(it->role, colors));
                formats.append(range);
            }
            block.layout()->setFormats(formats);
            block.setUserState(colourGeneration_);
            document()->markContentsDirty(int(pos), int(len));
        }
        top += blockBoundingRect(block).height();
        block = block.next();
    }
    isApplyingHighlight_ = false;
    // Every repaint asks again; only new colours need another one.
    if (coloured) {
        viewport()->update();
    }
    emit visibleColoured();
}

JsonColorRole JSONSyntaxHighlighter::roleAt(qsizetype shownPosition) const {
    if (!prepared_ || !ready_) {
        return JsonColorRole::Base;
    }
    const qsizetype d = prepared_->toDoc(shownPosition);
    const QTextBlock block = document()->findBlock(int(d));
    if (!block.isValid() || block.userState() != colourGeneration_) {
        return JsonColorRole::Base;
    }
    const JSONColors colors{isDarkMode_};
    const int offset = int(d - block.position());
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length) {
            const QColor c = range.format.foreground().color();
            for (JsonColorRole role :
                 {JsonColorRole::Key, JsonColorRole::String, JsonColorRole::Number, JsonColorRole::Boolean,
                  JsonColorRole::Null, JsonColorRole::Punctuation}) {
                if (colourOf(role, colors) == c) {
                    return role;
                }
            }
        }
    }
    return JsonColorRole::Base;
}

int JSONSyntaxHighlighter::lineNumberOfBlock(const QTextBlock& block) const {
    if (!prepared_) {
        return block.blockNumber() + 1;
    }
    return prepared_->lineNumberOfBlock(block.position(), block.blockNumber());
}

int JSONSyntaxHighlighter::estimateLineCount(const QString& text) {
    int lines = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A CR LF pair is one character that is not a line feed, as the estimate has always counted it.
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r'))) {
            ++lines;
        }
    }
    return lines + (text.isEmpty() ? 0 : 1);
}

void JSONSyntaxHighlighter::scheduleContentHeight() {
    if (!contentHeight_ || heightPending_) {
        return;
    }
    heightPending_ = true;
    QTimer::singleShot(0, this, &JSONSyntaxHighlighter::updateContentHeight);
}

void JSONSyntaxHighlighter::updateContentHeight() {
    heightPending_ = false;
    if (!contentHeight_) {
        return;
    }
    const qreal h0 = QFontMetricsF(editorFont()).lineSpacing();
    const int lines = estimateLineCount(shownText_);
    const qreal estimate = (h0 * 1.22 + 2.0) * std::max(lines, 1) + 40.0;
    const qreal used =
        shownText_.isEmpty() ? 0 : document()->blockCount() * h0 + 2 * document()->documentMargin();
    const qreal height = std::max({used, estimate, 120.0});
    lastReportedHeight_ = height;
    contentHeight_(height);
}

qsizetype JSONSyntaxHighlighter::toShown(qsizetype docPosition) const {
    return prepared_ ? prepared_->toShown(docPosition) : docPosition;
}

qsizetype JSONSyntaxHighlighter::toDoc(qsizetype shownPosition) const {
    return prepared_ ? prepared_->toDoc(shownPosition) : shownPosition;
}

void JSONSyntaxHighlighter::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), gutterWidth, r.height()));
    scheduleColouring();
}

QMimeData* JSONSyntaxHighlighter::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return QPlainTextEdit::createMimeDataFromSelection();
    }
    // Copy from the text itself: display pieces, CR LF and no-break spaces come out as they were given.
    const qsizetype a = toShown(cursor.selectionStart());
    const qsizetype b = toShown(cursor.selectionEnd());
    auto* mime = new QMimeData;
    mime->setText(shownText_.mid(a, b - a));
    return mime;
}
