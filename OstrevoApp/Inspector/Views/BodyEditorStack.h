#pragma once

#include "Inspector/Binding.h"
#include "Traffic/TrafficEntry.h"

#include <QWidget>

class PlainTextEditor;
class QLabel;

// A paused body's editor: the text editor bound to the body text, with "(Empty body)" over it while the
// text is empty. Clicks pass through the label, so typing starts a body. Text that looks like JSON gets the
// JSON editor's look.
class BodyEditorStack : public QWidget {
    Q_OBJECT

public:
    BodyEditorStack(Binding<QString> text, const HeaderMap& headers, QWidget* parent = nullptr);

    PlainTextEditor* editor() const { return editor_; }
    bool showsEmptyPlaceholder() const;
    bool isJsonEditor() const { return isJson_; }

private:
    Binding<QString> text_;
    PlainTextEditor* editor_;
    QLabel* placeholder_;
    bool isJson_ = false;
};
