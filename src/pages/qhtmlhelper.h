#pragma once
// Hover help: watches every widget that has a help key (its whatsThis text)
// and reports the key under the mouse, so the container can show the
// matching help document and tip.

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <set>
#include <utility>

class qHtmlHelper : public QObject {
    Q_OBJECT
public:
    explicit qHtmlHelper(QObject* parent = nullptr);

    /// Watches every descendant of `page` with a help key, and the page
    /// itself.
    void registerPage(QWidget* page);

    const std::set<QString>& keys() const { return m_keys; }
    /// Key on top of the stack, or an empty string.
    QString currentKey() const;
    int depth() const { return static_cast<int>(m_stack.size()); }

signals:
    void helpChanged(const QString& key);
    void signal_showToolTip(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announce(const QString& key);

    // Keys under the mouse, innermost last, each with the widget that
    // pushed it: a widget that pushed nothing must not pop its parent's key
    // on leaving, and a key may change while the mouse is over its widget.
    std::deque<std::pair<QPointer<QObject>, QString>> m_stack;
    std::set<QString> m_keys;
};
