#pragma once

#include <QColor>

// The palette every JSON view paints with, light or dark; the highlighter and the tree share it.
struct JSONColors {
    bool isDarkMode = false;

    QColor key() const;
    QColor string() const;
    QColor number() const;
    QColor boolean() const;
    QColor null() const;
    QColor punctuation() const;
    // Highlighter only; the light variants follow the platform palette.
    QColor baseText() const;
    QColor background() const;
    // Tree only.
    QColor chevron() const;
    QColor treeBackground() const;
};
