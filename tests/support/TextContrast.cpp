#include "TextContrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace TextContrast {

namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

constexpr double bodyText = 4.5;
constexpr double largeText = 3.0;

// 18 pt, or 14 pt bold, at 96 dots per inch.
bool isLarge(const QWidget* widget) {
    const QFontInfo info(widget->font());
    return info.pixelSize() >= 24 || (info.weight() >= QFont::DemiBold && info.pixelSize() >= 19);
}

// A row faded to show it is switched off draws through an opacity effect on itself or an ancestor.
bool isFaded(const QWidget* widget, const QWidget* root) {
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
            effect && effect->isEnabled() && effect->opacity() < 1.0) {
            return true;
        }
    }
    return false;
}

// A sheet open over root belongs to another reading.
bool inOtherSheet(const QWidget* widget, const QWidget* root) {
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w)) {
            return true;
        }
    }
    return false;
}

QString plain(const QString& text, Qt::TextFormat format) {
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        return QTextDocumentFragment::fromHtml(text).toPlainText().trimmed();
    }
    return text.trimmed();
}

struct Probe {
    QRect rect; // in the widget's own coordinates
    QString text;
    double needed;
};

QList<Probe> probesOf(QWidget* w) {
    const double normal = isLarge(w) ? largeText : bodyText;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString text = plain(label->text(), label->textFormat());
        if (text.isEmpty() || !label->pixmap().isNull()) {
            return {};
        }
        return {{label->contentsRect(), text, normal}};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().trimmed().isEmpty()) {
            return {};
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        if (!check && !radio) {
            // A wide button's symbol sits at its leading end in a square of its height: read the text past it.
            const QRect whole = button->rect();
            const QRect text = whole.width() > 3 * whole.height() ? whole.adjusted(whole.height(), 0, 0, 0) : whole;
            return {{text, button->text(), normal}};
        }
        QStyle* style = button->style();
        const QRect contents = style->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
        const QRect indicator = style->subElementRect(
            check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
        // The box is a control of its own: 3 : 1 against what surrounds it.
        return {{contents, button->text(), normal},
                {indicator.adjusted(-2, -2, 2, 2), button->text() + QStringLiteral(" (box)"), largeText}};
    }
    if (auto* field = qobject_cast<QLineEdit*>(w)) {
        const bool placeholder = field->text().isEmpty();
        const QString text = placeholder ? field->placeholderText() : field->text();
        if (text.isEmpty() || field->echoMode() != QLineEdit::Normal) {
            return {};
        }
        return {{field->rect().adjusted(4, 4, -4, -4), text, placeholder ? largeText : normal}};
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->currentText().isEmpty()) {
            return {};
        }
        return {{combo->rect().adjusted(4, 4, -4, -4), combo->currentText(), normal}};
    }
    QString documentText;
    QString placeholder;
    if (auto* editor = qobject_cast<QPlainTextEdit*>(w)) {
        documentText = editor->toPlainText();
        placeholder = editor->placeholderText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        documentText = rich->toPlainText();
        placeholder = rich->placeholderText();
    } else {
        return {};
    }
    auto* area = static_cast<QAbstractScrollArea*>(w);
    const QString text = documentText.trimmed().isEmpty() ? placeholder : documentText;
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const QRect viewport = area->viewport()->geometry();
    const int lines = std::min(viewport.height(), QFontMetrics(w->font()).lineSpacing() * 4 + 8);
    return {{QRect(viewport.topLeft(), QSize(viewport.width(), lines)), text.left(60),
             documentText.trimmed().isEmpty() ? largeText : normal}};
}

// The visible cells of the first rows and the header sections of an item view.
QList<Probe> itemProbesOf(QAbstractItemView* view) {
    QList<Probe> probes;
    if (auto* header = qobject_cast<QHeaderView*>(view)) {
        if (!header->model()) {
            return {};
        }
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i)) {
                continue;
            }
            const QString text =
                header->model()->headerData(i, header->orientation(), Qt::DisplayRole).toString().trimmed();
            const int at = header->sectionViewportPosition(i);
            const QRect rect = header->orientation() == Qt::Horizontal
                                   ? QRect(at, 0, header->sectionSize(i), header->height())
                                   : QRect(0, at, header->width(), header->sectionSize(i));
            if (!text.isEmpty()) {
                probes.append({rect.translated(header->viewport()->pos()), text, bodyText});
            }
        }
        return probes;
    }
    QAbstractItemModel* model = view->model();
    if (!model) {
        return {};
    }
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < std::min(model->rowCount(root), 12); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex index = model->index(row, column, root);
            const QString text = index.data(Qt::DisplayRole).toString().trimmed();
            if (text.isEmpty() || view->indexWidget(index)) {
                continue;
            }
            const QRect cell = view->visualRect(index).intersected(view->viewport()->rect());
            if (cell.width() > 4 && cell.height() > 4) {
                probes.append({cell.translated(view->viewport()->pos()), text, bodyText});
            }
        }
    }
    return probes;
}

} // namespace

double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colours coloursIn(const QImage& picture, const QRect& rect) {
    const qreal scale = picture.devicePixelRatio();
    const QRect pixels = QRect(int(rect.x() * scale), int(rect.y() * scale), int(rect.width() * scale),
                               int(rect.height() * scale))
                             .intersected(picture.rect());
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xff000000u];
        }
    }
    if (counts.isEmpty()) {
        return {};
    }
    QRgb background = counts.cbegin().key();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background)) {
            background = it.key();
        }
    }
    Colours colours{QColor(background), QColor(background), 1.0};
    int ink = 0;
    int colouredInk = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = ratio(QColor(it.key()), QColor(background));
        if (r > colours.ratio) {
            colours.text = QColor(it.key());
            colours.ratio = r;
        }
        if (r >= 1.5) {
            ink += it.value();
            colouredInk += isColoured(QColor(it.key())) ? it.value() : 0;
        }
    }
    colours.colouredInk = colouredInk * 2 > ink;
    return colours;
}

double ratioIn(const QImage& picture, const QRect& rect) {
    return coloursIn(picture, rect).ratio;
}

bool isColoured(const QColor& colour) {
    return colour.hsvSaturationF() > 0.3f && colour.valueF() > 0.3f;
}

// The part of rect (in w's coordinates) that w's ancestors up to root leave on screen.
QRect clippedByAncestors(const QWidget* w, const QWidget* root, QRect rect) {
    for (const QWidget* a = w->parentWidget(); a && rect.isValid(); a = a->parentWidget()) {
        rect &= QRect(w->mapFrom(a, QPoint(0, 0)), a->size());
        if (a == root) {
            break;
        }
    }
    return rect;
}

QList<double> horizontalRules(QWidget* root) {
    const QImage picture = root->grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    QList<double> rules;
    for (QFrame* frame : root->findChildren<QFrame*>()) {
        if (!frame->isVisible() || frame->frameShape() != QFrame::HLine || frame->width() < 8) {
            continue;
        }
        // The line is drawn through the frame's middle.
        const QPoint middle = frame->mapTo(root, QPoint(frame->width() / 2, frame->height() / 2));
        const QPoint above = frame->mapTo(root, QPoint(frame->width() / 2, -3));
        const QPoint line(int(middle.x() * scale), int(middle.y() * scale));
        const QPoint back(int(above.x() * scale), int(above.y() * scale));
        if (picture.rect().contains(line) && picture.rect().contains(back)) {
            rules.append(ratio(QColor(picture.pixel(line)), QColor(picture.pixel(back))));
        }
    }
    return rules;
}

QList<Reading> readAll(QWidget* root, bool coloured) {
    const QImage picture = root->grab().toImage();
    QList<Reading> readings;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A scroll area's own region is its frame; what it shows is its viewport's.
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        const QRegion region =
            area ? area->viewport()->visibleRegion().translated(area->viewport()->pos()) : w->visibleRegion();
        if (!w->isVisible() || !w->isEnabled() || inOtherSheet(w, root) || region.isEmpty()) {
            continue;
        }
        QList<Probe> probes = probesOf(w);
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            probes = itemProbesOf(view);
        }
        // Separators and other punctuation decorate; they carry nothing to read.
        probes.removeIf([](const Probe& probe) {
            return std::none_of(probe.text.cbegin(), probe.text.cend(),
                                [](QChar c) { return c.isLetterOrNumber(); });
        });
        for (const Probe& probe : probes) {
            const QRect shown = clippedByAncestors(w, root, region.boundingRect().intersected(probe.rect));
            // A text cut by its scroll area's edge, or gone from view, is read once it is scrolled to.
            if (shown.width() < 3 || shown.height() < probe.rect.height()) {
                continue;
            }
            const QRect inRoot(w->mapTo(root, shown.topLeft()), shown.size());
            Reading reading;
            reading.widget = QString::fromLatin1(w->metaObject()->className());
            if (!w->objectName().isEmpty()) {
                reading.widget += QLatin1Char(' ') + w->objectName();
            }
            reading.text = probe.text;
            const Colours colours = coloursIn(picture, inRoot);
            if (!coloured &&
                (colours.colouredInk || isColoured(colours.text) || isColoured(colours.background))) {
                continue; // a badge, a link or an accent fill: its hue, not only its lightness, sets it apart
            }
            reading.ratio = colours.ratio;
            reading.textColour = colours.text;
            reading.backgroundColour = colours.background;
            reading.faded = isFaded(w, root);
            reading.needed = reading.faded ? largeText : probe.needed;
            readings.append(reading);
        }
    }
    return readings;
}

} // namespace TextContrast
