#pragma once
// A label that accepts dragged data (meant for firmware hex files) and shows
// what was dropped.

#include <QLabel>

class QMimeData;

class DropArea : public QLabel {
    Q_OBJECT
public:
    /// At most this many dropped file paths are listed.
    static constexpr int kMaxListedFiles = 32;

    explicit DropArea(QWidget* parent = nullptr);

signals:
    void changed(const QMimeData* mimeData);
    void changed();
    /// One per dropped local file, in drop order.
    void dropFile(const QString& path);

public slots:
    void clear();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
