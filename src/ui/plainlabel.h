#pragma once
// A label for text that changes many times a second (the channel values).
// It paints the text itself, through the same style call as QLabel, but
// without the frame and the full style option QLabel prepares on every
// paint; under a page's style sheet those were a sixth of every paint.
// Anything beyond plain text is left to QLabel.
//
// A style sheet's colours reach it through the palette the sheet gives the
// widget, not per state: a label whose sheet colours it differently when
// disabled or hovered must stay a QLabel.

#include <QLabel>

class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Whether this label's look is plain enough to paint here.
    bool paintsPlainly() const;
};
