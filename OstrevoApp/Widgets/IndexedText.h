#pragma once

#include <QString>

#include <vector>

// A finished text with where each of its lines starts. Lines end at line feeds only (a carriage return stays
// part of its line); an empty text, or a trailing line feed, gives an empty last line. Building it walks the
// whole text once, so a large one is built off the main thread and then moved in.
class IndexedText {
public:
    IndexedText();
    explicit IndexedText(QString text);

    const QString& text() const { return text_; }
    qsizetype lineCount() const { return qsizetype(starts_.size()); }
    qsizetype lineStart(qsizetype line) const { return starts_[size_t(line)]; }
    // Without its line feed.
    qsizetype lineLength(qsizetype line) const;
    // The line that holds the character at position (a line feed belongs to the line it ends).
    qsizetype lineAt(qsizetype position) const;

private:
    QString text_;
    std::vector<qsizetype> starts_;
};
