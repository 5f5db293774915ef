// Every text of the inspector on the app's one type scale, and its monospaced content (URL, header rows,
// bodies) at one size, in view mode and while a paused exchange is edited.
#include "InspectorViewFixture.h"

#include "App/InspectorPreviews.h"
#include "Traffic/HostInterception.h"

#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/UserDefaults.h"
#include "Widgets/AppStyle.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/PillButton.h"
#include "Widgets/TypeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <set>

namespace {

struct ShownText {
    QString what;
    QFont font;
};

// The texts a user reads under root, with the font each is drawn in.
QList<ShownText> shownTexts(QWidget* root) {
    QList<ShownText> out;
    const auto add = [&](QWidget* widget, const QString& text, const QFont& font) {
        if (!text.trimmed().isEmpty()) {
            out.push_back(
                {QStringLiteral("%1 \"%2\"")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), text.simplified().left(30)),
                 font});
        }
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        if (auto* pill = qobject_cast<PillButton*>(widget)) {
            add(pill, pill->text(), pill->labelFont());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(label, label->text(), label->font());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button, button->text(), button->font());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            add(field, field->text() + field->placeholderText(), field->font());
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            add(text, text->toPlainText(), text->document()->defaultFont());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            add(plain, plain->toPlainText(), plain->document()->defaultFont());
        }
    }
    return out;
}

QStringList offTheScale(const QList<ShownText>& texts) {
    using TypeScale::Role;
    const std::set<qreal> steps = {TypeScale::pointSize(Role::title), TypeScale::pointSize(Role::heading),
                                   TypeScale::pointSize(Role::body), TypeScale::pointSize(Role::label),
                                   TypeScale::pointSize(Role::caption)};
    QStringList off;
    for (const ShownText& text : texts) {
        if (!steps.count(text.font.pointSizeF())) {
            off << QStringLiteral("%1: %2 pt").arg(text.what).arg(text.font.pointSizeF());
        }
    }
    return off;
}

// The sizes monospaced content is shown at, each with one text that shows it.
QMap<qreal, QString> monospacedSizes(const QList<ShownText>& texts) {
    QMap<qreal, QString> sizes;
    const QString mono = monospaceFont().family();
    for (const ShownText& text : texts) {
        if (text.font.family() == mono && !sizes.contains(text.font.pointSizeF())) {
            sizes.insert(text.font.pointSizeF(), text.what);
        }
    }
    return sizes;
}

// Every host decrypted, so the body tabs show the app's previews.
class EveryHostIntercepted : public HostInterception {
public:
    bool isIntercepted(const QString&) const override { return true; }
    void interceptHost(const QString&) override {}
};

TrafficEntry exchange() {
    TrafficEntry entry = answeredEntry(QStringLiteral("a"), "{\"id\":7,\"name\":\"preview\"}");
    entry.request.method = QStringLiteral("POST");
    entry.request.body = "{\"amount\":2000}";
    entry.request.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    entry.response->headers.insert(QStringLiteral("Date"), QStringLiteral("Tue, 15 Dec 2026 06:13:24 GMT"));
    entry.durationMs = 908;
    return entry;
}

TEST_F(ViewFixture, TheInspectorShowsItsTextsOnOneTypeScale) {
    AppStyle::install(); // the controls as the app draws them
    struct Case {
        const char* name;
        const char* requestTab;
        const char* responseTab;
        bool editing;
    };
    for (const Case& c :
         {Case{"headers", "Header", "Header", false}, Case{"bodies", "Body", "Body", false},
          Case{"raw", "Raw", "Raw", false}, Case{"editing a paused response", "Header", "Header", true}}) {
        SCOPED_TRACE(c.name);
        Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", c.requestTab);
        Platform::UserDefaults::standard().setValue("lastSelectedResponseDetailTab", c.responseTab);
        BindingOwner owner;
        EveryHostIntercepted interception;
        TrafficDetailViewInline::Inputs inputs;
        inputs.webSockets = &webSockets;
        inputs.interception = &interception;
        inputs.bodyViews = inspectorBodyPreviews(interception, scheduler);
        auto view = std::make_unique<TrafficDetailViewInline>(inputs, scheduler, testSettings());
        view->resize(1000, 600);
        if (c.editing) {
            owner.response = *exchange().response;
            view->setBreakpointEditing(owner.editing(TrafficDetailBreakpointEditing::Stage::response));
        }
        view->setEntry(exchange());
        view->show();
        QApplication::processEvents();
        scheduler.runAllJobs();
        QApplication::processEvents();

        const QList<ShownText> texts = shownTexts(view.get());
        ASSERT_GT(texts.size(), 5);
        EXPECT_EQ(offTheScale(texts), QStringList());
        const QMap<qreal, QString> mono = monospacedSizes(texts);
        EXPECT_EQ(mono.size(), 1) << QStringList(mono.values()).join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace
