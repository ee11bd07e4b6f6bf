#pragma once
// A row of tab buttons between two scroll arrows: the main window's page
// tabs and every page container's sub-page tabs. The strip is the parent of
// its buttons and shows one row of them at a time; an arrow slides the
// neighbouring row in while the shown one leaves through a park position
// outside the strip.
//
//   container:  [<]  +-- strip ---------------------+  [>]
//                    | tab  tab  tab  ...           |
//                    +------------------------------+
//
// Rows are numbered from 0; lastRow() is the index of the last one, so a
// strip with no button or with one row has lastRow() == 0.
//
// From the keyboard, Tab reaches the shown row's buttons and Left / Right
// (Home / End) move the focus along all of them, bringing the row of the
// button reached into view at once; the arrows are for the mouse.

#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

class QParallelAnimationGroup;
class qImageButton;
class qPageButton;

class TabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollMs = 200;

    explicit TabStrip(QWidget* parent = nullptr);
    ~TabStrip() override;

    /// The arrows beside the strip (either may be null). Their releases
    /// scroll the strip; they start disabled until the first layout.
    void setScrollButtons(qImageButton* up, qImageButton* down);
    qImageButton* scrollUpButton() const { return m_scrollUp; }
    qImageButton* scrollDownButton() const { return m_scrollDown; }

    /// Puts `button` at `index` (at the end when out of range), parented to
    /// the strip and waiting outside it until a layout places it; every
    /// button's identifier becomes its index. The first button fixes the
    /// slot size and, from the strip's width then, the buttons per row.
    void insertButton(qPageButton* button, int index = -1);
    void addButton(qPageButton* button) { insertButton(button, -1); }
    /// Takes the button at `index` out of the strip and returns it (null
    /// when out of range); the caller disposes of it. Identifiers follow the
    /// new indices and the current row stays within the rows left. The
    /// buttons are not moved until the next layOutButtons().
    qPageButton* takeButton(int index);

    int count() const { return static_cast<int>(m_buttons.size()); }
    qPageButton* button(int index) const;
    QSize buttonSize() const { return m_buttonSize; }
    int buttonsPerRow() const { return m_buttonsPerRow; }
    int lastRow() const { return m_lastRow; }
    int currentRow() const { return m_currentRow; }
    /// Where the button at `positionInRow` of the shown row sits.
    QRect slotRect(int positionInRow) const;
    bool isScrolling() const;
    QParallelAnimationGroup* animation() const { return m_animation; }

public slots:
    /// Places the buttons of the current row, hides the others and sets
    /// the arrows.
    void layOutButtons();
    void scrollUp();
    void scrollDown();
    /// Sets the arrows for the current row and drops the finished slides.
    void scrollFinished();
    /// Shows the row that holds the button at `index` at once, without a
    /// slide.
    void showRowOf(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slideTo(int row, const QRect& park);
    void updateLastRow();
    void numberButtons();

    std::vector<qPageButton*> m_buttons;
    qImageButton* m_scrollUp = nullptr;
    qImageButton* m_scrollDown = nullptr;
    QParallelAnimationGroup* m_animation = nullptr;
    QSize m_buttonSize;
    int m_buttonsPerRow = 0;
    int m_lastRow = 0;
    int m_currentRow = 0;
};
