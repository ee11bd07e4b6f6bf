/*
 * A label that highlights while something is dragged over it and accepts any proposed drop. It
 * then shows the dropped image, HTML, local file paths or text, in that order of preference. After
 * showing the data it emits dropFile for each listed local file. clear restores the prompt and
 * emits both changed signals.
 */
#include "ui/droparea.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

DropArea::DropArea(QWidget* parent) : QLabel(parent)
{
    setMinimumSize(200, 100);
    setFrameStyle(QFrame::Sunken | QFrame::StyledPanel);
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setWordWrap(true);
    clear();
}

void DropArea::dragEnterEvent(QDragEnterEvent* event)
{
    setText(tr("<drop content>"));
    setBackgroundRole(QPalette::Highlight);
    event->acceptProposedAction();
    emit changed(event->mimeData());
}

void DropArea::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    clear();
    event->accept();
}

void DropArea::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    QStringList files;
    for (const QUrl& url : data->urls()) {
        // Files beyond kMaxListedFiles are neither shown nor emitted: if 40 files are dropped,
        // only the first 32 produce dropFile.
        if (url.isLocalFile() && files.size() < kMaxListedFiles)
            files << url.toLocalFile();
    }
    if (data->hasImage()) {
        setPixmap(qvariant_cast<QPixmap>(data->imageData()));
    } else if (data->hasHtml()) {
        // HTML is rendered as rich text. The file and text branches switch back to plain text so
        // that their content is not parsed as markup from an earlier drop.
        setTextFormat(Qt::RichText);
        setText(data->html());
    } else if (!files.isEmpty()) {
        // Files before text: Qt 6 also offers a file list as plain text (the
        // URLs), which would hide the paths.
        setTextFormat(Qt::PlainText);
        setText(files.join(QLatin1Char('\n')));
    } else if (data->hasText()) {
        setTextFormat(Qt::PlainText);
        setText(data->text());
    } else {
        setText(tr("Cannot display data"));
    }
    setBackgroundRole(QPalette::Dark);
    event->acceptProposedAction();
    for (const QString& file : files)
        emit dropFile(file);
}

void DropArea::clear()
{
    setTextFormat(Qt::PlainText);
    setText(tr("<drag Hex in here>"));
    setBackgroundRole(QPalette::Dark);
    emit changed(nullptr);
    emit changed();
}
