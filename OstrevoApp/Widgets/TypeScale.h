#pragma once

#include <QFont>

class QLabel;
class QString;
class QWidget;

// The app's one set of type sizes. Sheets, their labels and every button, combo box and tab bar take their
// font from here, so a title, a field's label and the button beside it keep the same steps everywhere.
namespace TypeScale {

enum class Role {
    title,   // a sheet's title
    heading, // a section inside a sheet
    body,    // what the user types and reads: fields, check boxes, plain labels
    label,   // a field's name, a button's or a tab's text
    caption, // help lines and a sheet's subtitle
};

qreal pointSize(Role role);
QFont::Weight weight(Role role);
// The app's font at that role's size and weight; monospaced text keeps its family and takes only the size.
QFont font(Role role, const QFont& base);
QFont font(Role role);
void apply(QWidget* widget, Role role);

// A plain-text label in that role: headings and titles in the text colour, field names and captions in the
// palette's secondary text colour, which the app keeps legible in both themes.
QLabel* label(Role role, const QString& text, QWidget* parent);

} // namespace TypeScale
