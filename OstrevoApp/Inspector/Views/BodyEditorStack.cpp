#include "Inspector/Views/BodyEditorStack.h"

#include "BodyPreview/Appearance.h"
#include "BodyPreview/StringBinding.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "Inspector/InspectorHelpers.h"
#include "Platform/Scheduler.h"
#include "Widgets/PlainTextEditor.h"

#include <QLabel>
#include <QVBoxLayout>

BodyEditorStack::BodyEditorStack(Binding<QString> text, const HeaderMap& headers,
                                 Platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), placeholder_(new QLabel(this)) {
    setObjectName(QStringLiteral("BodyEditorStack"));
    const QString current = text_.get();
    const bool isJson = !current.isEmpty() && looksLikeJsonBody(current, headers);
    // Under the editor: the JSON editor's dark backdrop, else the text background.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, isJson && isDarkAppearance() ? QColor::fromRgbF(0.11f, 0.11f, 0.12f)
                                                                : pal.color(QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    if (isJson) {
        jsonText_ = new StringBinding(current, this);
        jsonEditor_ = new JSONSyntaxHighlighter(jsonText_, isDarkAppearance(), scheduler, this);
        // The editor reads its binding until its last moment, so the binding goes with it.
        jsonText_->setParent(jsonEditor_);
        jsonEditor_->setObjectName(QStringLiteral("jsonBodyEditor"));
        layout->addWidget(jsonEditor_);
        connect(jsonText_, &StringBinding::valueChanged, this, [this](const QString& edited) {
            placeholder_->setVisible(edited.isEmpty());
            text_.set(edited);
        });
    } else {
        editor_ = new PlainTextEditor(this);
        editor_->setObjectName(QStringLiteral("plainBodyEditor"));
        editor_->setText(current);
        layout->addWidget(editor_);
        connect(editor_, &PlainTextEditor::textEdited, this, [this](const QString& edited) {
            placeholder_->setVisible(edited.isEmpty());
            text_.set(edited);
        });
    }

    placeholder_->setObjectName(QStringLiteral("emptyBodyPlaceholder"));
    placeholder_->setText(QStringLiteral("(Empty body)"));
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setContentsMargins(16, 16, 16, 16);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->adjustSize();
    placeholder_->move(0, 0);
    placeholder_->setVisible(current.isEmpty());
    placeholder_->raise();

    connect(text_.notifier.get(), &BindingNotifier::changed, this, [this] { showText(text_.get()); });
}

void BodyEditorStack::showText(const QString& text) {
    if (jsonText_) {
        // The same text as the editor's comes back from every keystroke: nothing moves, the caret stays.
        jsonText_->setValue(text);
    } else {
        editor_->setText(text);
    }
    placeholder_->setVisible(text.isEmpty());
}

bool BodyEditorStack::showsEmptyPlaceholder() const {
    return !placeholder_->isHidden();
}
