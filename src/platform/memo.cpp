#include "memo.h"

#include <QScrollBar>
#include <QTextBlock>

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

int TMemo::LinesCount() const
{
    const QTextDocument* doc = document();
    // length() counts the block separator: 1 means the last block holds no text.
    return doc->lastBlock().length() <= 1 ? doc->blockCount() - 1 : doc->blockCount();
}

QString TMemo::Line(int index) const
{
    if (index < 0)
        return {};
    const QTextBlock block = document()->findBlockByNumber(index);
    return block.isValid() ? block.text() : QString();
}

void TMemo::AppendLine(const QString& line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A memo whose text ends with a break (or is empty) already stands on a fresh line.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::Clear()
{
    clear();
}
