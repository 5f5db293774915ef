#include "ApiClient/Views/ScriptsEditorView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/PlainTextEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

const QString ScriptsEditorView::preRequestTemplate =
    QString::fromUtf8("// Pre-request Script \u2014 runs BEFORE the request is sent\n"
                      "// pm.environment.set(\"token\", \"abc123\");\n"
                      "// pm.globals.set(\"key\", \"value\");\n"
                      "// console.log(\"About to send:\", pm.environment.get(\"baseUrl\"));");

const QString ScriptsEditorView::postResponseTemplate =
    QString::fromUtf8("// Post-response Script \u2014 runs AFTER the response is received\n"
                      "// Extract and store tokens:\n"
                      "// const json = pm.response.json();\n"
                      "// pm.environment.set(\"authToken\", json.access_token);\n"
                      "//\n"
                      "// Write tests:\n"
                      "// pm.test(\"Status is 200\", function() {\n"
                      "//     pm.response.to.have.status(200);\n"
                      "// });\n"
                      "// pm.test(\"Token exists\", function() {\n"
                      "//     pm.expect(pm.response.json().token).to.be.defined();\n"
                      "// });");

ScriptsEditorView::ScriptsEditorView(PostmanTabRef tab, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("scriptsBar"));
    bar->setStyleSheet(
        QStringLiteral("#scriptsBar { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(6);
    preButton_ = new QPushButton(QStringLiteral("Pre-request"));
    postButton_ = new QPushButton(QStringLiteral("Post-response"));
    for (int i = 0; i < 2; ++i) {
        QPushButton* button = subTabButton(i);
        // Segments of the app's pill family: the shown script is the checked one.
        button->setCheckable(true);
        button->setFont(ApiClientStyle::font(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { setSubTab(i); });
        barLayout->addWidget(button);
    }
    barLayout->addStretch(1);
    auto* hint = new QLabel(QStringLiteral("pm.* API available"));
    hint->setFont(ApiClientStyle::font(10));
    hint->setStyleSheet(
        QStringLiteral("color: %1;").arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    barLayout->addWidget(hint);
    barLayout->addSpacing(12);
    outer->addWidget(bar);

    auto* area = new QWidget;
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    editor_ = new PlainTextEditor;
    editor_->setFont(ApiClientStyle::monoFont(12));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->document()->setDocumentMargin(12);
    grid->addWidget(editor_, 0, 0);
    template_ = new QLabel;
    template_->setFont(ApiClientStyle::monoFont(12));
    template_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    template_->setContentsMargins(16, 16, 16, 16);
    template_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    // Clicks go through to the editor below.
    template_->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(template_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    outer->addWidget(area, 1);

    connect(editor_, &PlainTextEditor::textEdited, this, [this](const QString& text) {
        if (subTab_ == 0)
            tab_->setPreRequestScript(text);
        else
            tab_->setTestScript(text);
    });
    connect(tab_.get(), &PostmanTabState::changed, this, &ScriptsEditorView::refresh);
    setSubTab(0);
}

QString ScriptsEditorView::script() const {
    return subTab_ == 0 ? tab_->preRequestScript() : tab_->testScript();
}

void ScriptsEditorView::setSubTab(int index) {
    subTab_ = index;
    for (int i = 0; i < 2; ++i) {
        const bool selected = (i == 0) == (subTab_ == 0);
        subTabButton(i)->setChecked(selected);
    }
    template_->setText(subTab_ == 0 ? preRequestTemplate : postResponseTemplate);
    refresh();
}

void ScriptsEditorView::refresh() {
    editor_->setText(script());
    template_->setVisible(script().isEmpty());
}
