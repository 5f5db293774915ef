#include "Inspector/Views/BodyEditorStack.h"

#include "Inspector/InspectorHelpers.h"
#include "Widgets/PlainTextEditor.h"

#include <QLabel>
#include <QVBoxLayout>

BodyEditorStack::BodyEditorStack(Binding<QString> text, const HeaderMap& headers, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), editor_(new PlainTextEditor(this)),
      placeholder_(new QLabel(this)) {
    setObjectName(QStringLiteral("BodyEditorStack"));
    const QString current = text_.get();
    isJson_ = !current.isEmpty() && looksLikeJsonBody(current, headers);
    editor_->setObjectName(isJson_ ? QStringLiteral("jsonBodyEditor") : QStringLiteral("plainBodyEditor"));
    editor_->setText(current);
    if (isJson_ && palette().color(QPalette::Window).lightness() < 128) {
        editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(28, 28, 31); }"));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);

    placeholder_->setObjectName(QStringLiteral("emptyBodyPlaceholder"));
    placeholder_->setText(QStringLiteral("(Empty body)"));
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setContentsMargins(16, 16, 16, 16);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->adjustSize();
    placeholder_->move(0, 0);
    placeholder_->setVisible(current.isEmpty());
    placeholder_->raise();

    connect(editor_, &PlainTextEditor::textEdited, this, [this](const QString& edited) {
        placeholder_->setVisible(edited.isEmpty());
        text_.set(edited);
    });
    connect(text_.notifier.get(), &BindingNotifier::changed, this, [this] {
        const QString now = text_.get();
        editor_->setText(now);
        placeholder_->setVisible(now.isEmpty());
    });
}

bool BodyEditorStack::showsEmptyPlaceholder() const {
    return !placeholder_->isHidden();
}
