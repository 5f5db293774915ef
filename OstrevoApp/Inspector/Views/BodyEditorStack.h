#pragma once

#include "Inspector/Binding.h"
#include "Traffic/TrafficEntry.h"

#include <QWidget>

class JSONSyntaxHighlighter;
class PlainTextEditor;
class QLabel;
class StringBinding;
namespace Platform {
class Scheduler;
}

// A paused body's editor bound to the body text, with "(Empty body)" over it while the text is empty. Clicks
// pass through the label, so typing starts a body. Text that looks like JSON is edited in the syntax-coloured
// JSON editor; any other text in the plain editor.
class BodyEditorStack : public QWidget {
    Q_OBJECT

public:
    BodyEditorStack(Binding<QString> text, const HeaderMap& headers, Platform::Scheduler& scheduler,
                    QWidget* parent = nullptr);

    // The plain editor; null when the text is edited as JSON.
    PlainTextEditor* editor() const { return editor_; }
    // The JSON editor; null when the text is edited as plain text.
    JSONSyntaxHighlighter* jsonEditor() const { return jsonEditor_; }
    bool showsEmptyPlaceholder() const;
    bool isJsonEditor() const { return jsonEditor_ != nullptr; }

private:
    void showText(const QString& text);

    Binding<QString> text_;
    PlainTextEditor* editor_ = nullptr;
    JSONSyntaxHighlighter* jsonEditor_ = nullptr;
    // The JSON editor's side of the binding; it forwards every edit to text_ and takes the owner's changes.
    StringBinding* jsonText_ = nullptr;
    QLabel* placeholder_;
};
