#include "Mapping/Views/MapToLocalView.h"

#include "Platform/FileDialogs.h"
#include "Platform/MainThread.h"
#include "Traffic/EntryReader.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/ToggleSwitch.h"
#include "Widgets/TypeScale.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor tone(const QPalette& palette, QPalette::ColorRole role, double alpha) {
    QColor color = palette.color(role);
    color.setAlphaF(alpha);
    return color;
}

// A help line or a status under the fields.
QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = TypeScale::label(TypeScale::Role::caption, text, parent);
    label->setTextFormat(Qt::AutoText);
    return label;
}

QVBoxLayout* fieldColumn(QWidget* field, const QString& title, int spacing, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    column->addWidget(TypeScale::label(TypeScale::Role::label, title, parent));
    column->addWidget(field);
    return column;
}

QString allowedTypesNote() {
    return QStringLiteral(
        "Use inline body or a local file; status and headers are applied when the mock runs.");
}

} // namespace

MapToLocalView::MapToLocalView(MapToLocalForm::Inputs inputs, Services services,
                               MockCallback onSaveFromPausedResponseBreakpoint, QWidget* parent)
    : SheetFrame(inputs.existingMapping ? QStringLiteral("Edit Map Local Rule")
                                        : QStringLiteral("Add Map Local Rule"),
                 inputs.existingMapping ? QStringLiteral("Save") : QStringLiteral("Add Rule"),
                 PillButtonStyle::Role::accent, Body::scrolling, parent),
      form_(std::move(inputs)), services_(std::move(services)),
      onSaveFromPausedResponseBreakpoint_(std::move(onSaveFromPausedResponseBreakpoint)) {
    setObjectName(QStringLiteral("mapToLocalView"));
    setFixedWidth(sheetWidth);
    setModal(true);
    buildUi();
    refreshFromForm();
}

MapToLocalView* MapToLocalView::forCapturedExchange(const TrafficEntry& entry, Services services,
                                                    QWidget* parent) {
    MapToLocalForm::Inputs inputs{entry, services.store.matchingMapping(entry), std::nullopt, false};
    return new MapToLocalView(std::move(inputs), std::move(services), {}, parent);
}

MapToLocalView* MapToLocalView::forNewMock(Services services, QWidget* parent) {
    MapToLocalForm::Inputs inputs{TrafficEntry{}, std::nullopt, std::nullopt, false};
    return new MapToLocalView(std::move(inputs), std::move(services), {}, parent);
}

MapToLocalView* MapToLocalView::forPausedResponse(const TrafficEntry& entry, MockCallback onSave,
                                                  Services services, QWidget* parent) {
    MapToLocalForm::Inputs inputs{entry, services.store.matchingMapping(entry), entry.response, true};
    return new MapToLocalView(std::move(inputs), std::move(services), std::move(onSave), parent);
}

void MapToLocalView::buildUi() {
    contentLayout()->setSpacing(2 * SheetFrame::groupSpacing);
    contentLayout()->addLayout(buildMatchingSection());
    contentLayout()->addLayout(buildResponseSection());
    contentLayout()->addStretch(1);
    connectSave();
}

QVBoxLayout* MapToLocalView::buildMatchingSection() {
    QWidget* area = contentArea();
    auto* layout = new QVBoxLayout;
    layout->setSpacing(fieldSpacing);
    layout->addWidget(TypeScale::label(TypeScale::Role::heading, QStringLiteral("Matching Rule"), area));

    nameField_ = new QLineEdit(area);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setFont(TypeScale::font(TypeScale::Role::body));
    nameField_->setPlaceholderText(QStringLiteral("Untitled"));
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.ruleName = text; });
    layout->addLayout(fieldColumn(nameField_, QStringLiteral("Name"), 6, area));

    urlField_ = new QLineEdit(area);
    urlField_->setObjectName(QStringLiteral("urlField"));
    urlField_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    urlField_->setPlaceholderText(QStringLiteral("https://api.example.test/v1/resource"));
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.matchURL = text;
        refreshSourceParts();
    });
    layout->addLayout(fieldColumn(urlField_, QStringLiteral("URL"), 6, area));

    auto* patternColumn = new QVBoxLayout;
    patternColumn->setSpacing(6);
    patternColumn->addWidget(
        TypeScale::label(TypeScale::Role::label, QStringLiteral("Body Pattern (optional)"), area));
    bodyPatternField_ = new QLineEdit(area);
    bodyPatternField_->setObjectName(QStringLiteral("bodyPatternField"));
    bodyPatternField_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    bodyPatternField_->setPlaceholderText(QStringLiteral("\"operationName\":\"MyQuery\""));
    connect(bodyPatternField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.bodyPattern = text; });
    patternColumn->addWidget(bodyPatternField_);
    auto* patternHelp = caption(
        QStringLiteral("Substring that must appear in the request body. Enables per-operation mocking when "
                       "multiple queries share the same URL (e.g. GraphQL)."),
        area);
    patternHelp->setWordWrap(true);
    patternColumn->addWidget(patternHelp);
    layout->addLayout(patternColumn);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    methodPicker_ = new QComboBox(area);
    methodPicker_->setObjectName(QStringLiteral("methodPicker"));
    methodPicker_->setFixedWidth(120);
    connect(methodPicker_, &QComboBox::activated, this,
            [this](int index) { form_.httpMethod = methodPicker_->itemText(index); });
    pickers->addLayout(fieldColumn(methodPicker_, QStringLiteral("Method"), 6, area));
    matchPicker_ = new QComboBox(area);
    matchPicker_->setObjectName(QStringLiteral("matchPicker"));
    matchPicker_->setMinimumWidth(140);
    matchPicker_->addItem(QStringLiteral("Exact match"));
    matchPicker_->addItem(QStringLiteral("Wildcard"));
    connect(matchPicker_, &QComboBox::activated, this, [this](int index) {
        form_.matchMode = index == 1 ? MappingMatchMode::Wildcard : MappingMatchMode::Exact;
    });
    pickers->addLayout(fieldColumn(matchPicker_, QStringLiteral("Match"), 6, area));
    auto* testRule = new PillButton(QStringLiteral("Test your Rule"), PillButtonStyle::Role::plain, area);
    testRule->setObjectName(QStringLiteral("testRuleButton"));
    testRule->setEnabled(false);
    testRule->setToolTip(QStringLiteral("Coming soon"));
    pickers->addWidget(testRule, 0, Qt::AlignBottom);
    pickers->addStretch(1);
    layout->addLayout(pickers);
    return layout;
}

QVBoxLayout* MapToLocalView::buildResponseSection() {
    QWidget* area = contentArea();
    auto* layout = new QVBoxLayout;
    layout->setSpacing(fieldSpacing);
    layout->addWidget(TypeScale::label(TypeScale::Role::heading, QStringLiteral("Response"), area));

    enabledToggle_ = new ToggleSwitch(QStringLiteral("Enable mock response"), area);
    enabledToggle_->setObjectName(QStringLiteral("enableMockToggle"));
    connect(enabledToggle_, &ToggleSwitch::toggled, this, [this](bool on) { form_.mappingEnabled = on; });
    layout->addWidget(enabledToggle_);
    if (form_.inputs().isFromPausedResponseBreakpoint) {
        auto* note =
            caption(QStringLiteral("When this is on, Save also sends this mock to the client for the paused "
                                   "request. Turn it off to save the Map Local rule only, then use Execute "
                                   "in the breakpoint window."),
                    area);
        note->setObjectName(QStringLiteral("pausedModeNote"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    layout->addLayout(buildSourceChooser());
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusDot_ = new QLabel(area);
    statusDot_->setFixedSize(8, 8);
    statusText_ = caption(QString(), area);
    statusText_->setObjectName(QStringLiteral("sourceStatusText"));
    statusText_->setTextFormat(Qt::PlainText);
    statusRow->addWidget(statusDot_);
    statusRow->addWidget(statusText_, 1);
    layout->addLayout(statusRow);

    layout->addLayout(buildResponseFields());
    layout->addWidget(buildFilePathBlock());
    layout->addWidget(buildBodyBlock());
    layout->addLayout(buildHelpLine());
    return layout;
}

QHBoxLayout* MapToLocalView::buildSourceChooser() {
    QWidget* area = contentArea();
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    sourceRow->addWidget(TypeScale::label(TypeScale::Role::label, QStringLiteral("Source"), area));
    sourceGroup_ = new QButtonGroup(area);
    sourceGroup_->setExclusive(true);
    int id = 0;
    for (MockResponseSource source : {MockResponseSource::localFile, MockResponseSource::inlineBody}) {
        auto* segment = new QPushButton(mockResponseSourceText(source), area);
        // Segments read as choices, not commands: the caption size, as the breakpoint sheet's presets.
        segment->setFont(TypeScale::font(TypeScale::Role::caption));
        // Return stays with the sheet's primary button.
        segment->setAutoDefault(false);
        // The label keeps the app's button inset from the segment's border.
        segment->setMinimumWidth(segment->fontMetrics().horizontalAdvance(segment->text()) + 2 * segmentInset);
        segment->setCheckable(true);
        segment->setObjectName(source == MockResponseSource::localFile ? QStringLiteral("localFileSegment")
                                                                       : QStringLiteral("inlineBodySegment"));
        sourceGroup_->addButton(segment, id++);
        sourceRow->addWidget(segment);
    }
    sourceRow->addStretch(1);
    connect(sourceGroup_, &QButtonGroup::idClicked, this, [this](int which) {
        form_.selectedOption = which == 0 ? MockResponseSource::localFile : MockResponseSource::inlineBody;
        refreshSourceParts();
    });
    return sourceRow;
}

QHBoxLayout* MapToLocalView::buildResponseFields() {
    QWidget* area = contentArea();
    auto* responseRow = new QHBoxLayout;
    responseRow->setSpacing(16);
    statusCodeField_ = new QLineEdit(area);
    statusCodeField_->setObjectName(QStringLiteral("statusCodeField"));
    statusCodeField_->setFont(TypeScale::font(TypeScale::Role::body));
    statusCodeField_->setPlaceholderText(QStringLiteral("200"));
    statusCodeField_->setFixedWidth(80);
    connect(statusCodeField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.statusCode = text;
        refreshSourceParts();
    });
    responseRow->addLayout(fieldColumn(statusCodeField_, QStringLiteral("Status Code"), 6, area));
    contentTypeField_ = new QLineEdit(area);
    contentTypeField_->setObjectName(QStringLiteral("contentTypeField"));
    contentTypeField_->setFont(TypeScale::font(TypeScale::Role::body));
    contentTypeField_->setPlaceholderText(QStringLiteral("application/json"));
    contentTypeField_->setMinimumWidth(220);
    connect(contentTypeField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.contentType = text; });
    responseRow->addLayout(fieldColumn(contentTypeField_, QStringLiteral("Content-Type"), 6, area));
    responseRow->addStretch(1);
    return responseRow;
}

QWidget* MapToLocalView::buildFilePathBlock() {
    filePathBlock_ = new QWidget(contentArea());
    auto* fileLayout = new QVBoxLayout(filePathBlock_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(6);
    fileLayout->addWidget(
        TypeScale::label(TypeScale::Role::label, QStringLiteral("File path"), filePathBlock_));
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(12);
    filePathLabel_ = new QLabel(filePathBlock_);
    filePathLabel_->setObjectName(QStringLiteral("filePathLabel"));
    filePathLabel_->setTextFormat(Qt::PlainText);
    filePathLabel_->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    filePathLabel_->setWordWrap(true);
    filePathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileRow->addWidget(filePathLabel_, 1);
    selectFileButton_ = new PillButton(QStringLiteral("Select Local File\u2026"),
                                       PillButtonStyle::Role::plain, filePathBlock_);
    selectFileButton_->setObjectName(QStringLiteral("selectFileButton"));
    connect(selectFileButton_, &QPushButton::clicked, this, &MapToLocalView::openFilePicker);
    fileRow->addWidget(selectFileButton_, 0, Qt::AlignTop);
    fileLayout->addLayout(fileRow);
    return filePathBlock_;
}

QWidget* MapToLocalView::buildBodyBlock() {
    bodyBlock_ = new QWidget(contentArea());
    auto* bodyLayout = new QVBoxLayout(bodyBlock_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    bodyLayout->addWidget(
        TypeScale::label(TypeScale::Role::label, QStringLiteral("Response body"), bodyBlock_));
    bodyEditor_ = new PlainTextEditor(bodyBlock_);
    bodyEditor_->setObjectName(QStringLiteral("responseBodyEditor"));
    bodyEditor_->setMinimumHeight(280);
    bodyEditor_->setMaximumHeight(360);
    bodyEditor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 8px; }")
            .arg(tone(palette(), QPalette::Mid, 1.0).name(QColor::HexArgb)));
    connect(bodyEditor_, &PlainTextEditor::textEdited, this, [this](const QString& text) {
        form_.setMockResponseText(text);
        if (form_.mockResponseText != text) {
            bodyEditor_->setText(form_.mockResponseText);
        }
        refreshSourceParts();
    });
    bodyLayout->addWidget(bodyEditor_);
    return bodyBlock_;
}

QHBoxLayout* MapToLocalView::buildHelpLine() {
    QWidget* area = contentArea();
    auto* help = new QHBoxLayout;
    help->setSpacing(6);
    auto* icon = new QLabel(area);
    icon->setPixmap(symbolPixmap(QStringLiteral("info.circle"), tone(palette(), QPalette::WindowText, 0.6),
                                 12, devicePixelRatioF()));
    help->addWidget(icon, 0, Qt::AlignTop);
    helpText_ = caption(allowedTypesNote(), area);
    helpText_->setObjectName(QStringLiteral("helpText"));
    helpText_->setWordWrap(true);
    help->addWidget(helpText_, 1);
    problemLabel_ = TypeScale::label(TypeScale::Role::caption, QString(), area);
    problemLabel_->setObjectName(QStringLiteral("problemLabel"));
    problemLabel_->setWordWrap(true);
    QPalette problem = problemLabel_->palette();
    problem.setColor(QPalette::WindowText, ReadableColor::shadeIn(QColor(0xe0, 0x52, 0x4f), palette()));
    problemLabel_->setPalette(problem);
    problemLabel_->hide();
    help->addWidget(problemLabel_, 1);
    return help;
}

void MapToLocalView::connectSave() {
    saveButton_ = primaryButton();
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton_, &QPushButton::clicked, this, &MapToLocalView::saveMapping);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isSaveEnabled()) {
            saveMapping();
        }
    });
}

void MapToLocalView::refreshFromForm() {
    nameField_->setText(form_.ruleName);
    urlField_->setText(form_.matchURL);
    bodyPatternField_->setText(form_.bodyPattern);
    methodPicker_->clear();
    methodPicker_->addItems(form_.methodOptions());
    methodPicker_->setCurrentText(form_.httpMethod.toUpper());
    matchPicker_->setCurrentIndex(form_.matchMode == MappingMatchMode::Wildcard ? 1 : 0);
    enabledToggle_->setChecked(form_.mappingEnabled);
    statusCodeField_->setText(form_.statusCode);
    contentTypeField_->setText(form_.contentType);
    bodyEditor_->setText(form_.mockResponseText);
    refreshSourceParts();
}

void MapToLocalView::refreshSourceParts() {
    const bool localFile = form_.selectedOption == MockResponseSource::localFile;
    sourceGroup_->button(localFile ? 0 : 1)->setChecked(true);
    const QColor dot = form_.sourceStatusIsReady() ? QColor(52, 199, 89) : QColor(255, 149, 0);
    statusDot_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(dot.name()));
    statusText_->setText(form_.sourceStatusText());
    filePathBlock_->setVisible(localFile);
    filePathLabel_->setText(form_.selectedFilePath.value_or(QStringLiteral("No file selected")));
    bodyBlock_->setVisible(!localFile);
    selectFileButton_->setVisible(localFile);
    saveButton_->setEnabled(form_.canSave() && !saving_);
}

QString MapToLocalView::problemText() const {
    return problemLabel_->isHidden() ? QString() : problemLabel_->text();
}

bool MapToLocalView::isSaveEnabled() const {
    return saveButton_->isEnabled();
}

void MapToLocalView::showProblem(const QString& text) {
    problemLabel_->setText(text);
    problemLabel_->setVisible(!text.isEmpty());
    helpText_->setVisible(text.isEmpty());
}

void MapToLocalView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (hydrationStarted_) {
        return;
    }
    hydrationStarted_ = true;
    if (form_.inputs().explicitMockCapture || !services_.reader) {
        return;
    }
    runHydrationPass(false);
}

void MapToLocalView::runHydrationPass(bool last) {
    if (form_.wantsHydration()) {
        services_.reader->read(form_.inputs().entry.id, this,
                               [this](const std::optional<TrafficEntry>& fromCore) {
                                   if (form_.applyHydration(fromCore)) {
                                       refreshFromForm();
                                       emit formRefreshed();
                                   }
                               });
    }
    if (!last) {
        // The timer is the sheet's child: closing the sheet cancels the second pass.
        QTimer::singleShot(hydrationDelayMs, this, [this] { runHydrationPass(true); });
    }
}

void MapToLocalView::openFilePicker() {
    Platform::OpenPanelOptions options;
    options.allowedFileTypes = {QStringLiteral("json"), QStringLiteral("txt"),  QStringLiteral("text"),
                                QStringLiteral("xml"),  QStringLiteral("html"), QStringLiteral("csv")};
    QPointer<MapToLocalView> self(this);
    services_.dialogs.runOpenPanel(options, [self](const QStringList& paths) {
        if (self && !paths.isEmpty()) {
            self->chooseFile(paths.first());
        }
    });
}

void MapToLocalView::chooseFile(const QString& path) {
    Platform::runThenOnMain<MapToLocalForm::FileRead>(
        this, [path] { return MapToLocalForm::readResponseFile(path); },
        [this, path](MapToLocalForm::FileRead read) {
            form_.applyChosenFile(path, read);
            showProblem(read.tooLarge ? QStringLiteral("The file is larger than 16 MB and was not read.")
                                      : QString());
            refreshFromForm();
            emit formRefreshed();
        });
}

void MapToLocalView::saveMapping() {
    if (saving_ || !form_.canSave()) {
        return;
    }
    if (form_.selectedOption == MockResponseSource::localFile && form_.selectedFilePath) {
        // Read again at Save, off the main thread: the file may have changed since it was chosen.
        saving_ = true;
        saveButton_->setEnabled(false);
        const QString path = *form_.selectedFilePath;
        Platform::runThenOnMain<MapToLocalForm::FileRead>(
            this, [path] { return MapToLocalForm::readResponseFile(path); },
            [this](MapToLocalForm::FileRead read) {
                saving_ = false;
                finishSave(read);
            });
        return;
    }
    finishSave(std::nullopt);
}

void MapToLocalView::finishSave(const std::optional<MapToLocalForm::FileRead>& read) {
    const MapToLocalForm::SaveResult result = form_.buildMapping(read, QDateTime::currentDateTimeUtc());
    if (!result.mapping) {
        showProblem(result.problem);
        refreshSourceParts();
        return;
    }
    services_.store.addMapping(*result.mapping);
    if (result.mockResponse && onSaveFromPausedResponseBreakpoint_) {
        onSaveFromPausedResponseBreakpoint_(*result.mockResponse);
    }
    accept();
}
