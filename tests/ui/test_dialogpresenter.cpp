// The dialogs' turn and place: one modal window at a time over a main
// window, each centred over it. Offscreen there is no window manager, so
// where a dialog lands is where the program put it; input goes through the
// window system, where a window blocked by a modal one drops it.
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/dialogpresenter.h"
#include "ui/messageboxlook.h"
#include "ui/newsletter.h"
#include "ui/qdebugmodecheckdlg.h"
#include "ui/qlogin.h"
#include "ui/qsoftwareupdater.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using kt9test::TempHome;
using kt9test::waitFor;

namespace {

// A click as the window system delivers it to the window `target` lies in.
void clickThroughWindow(QWidget* target)
{
    QWindow* window = target->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = window->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// A dialog with one button that counts its clicks and one that closes it.
class PlainDialog : public QDialog {
public:
    explicit PlainDialog(QWidget* parent, QSize size = QSize(200, 120)) : QDialog(parent)
    {
        setFixedSize(size);
        press = new QPushButton(QStringLiteral("Press"), this);
        press->setGeometry(10, 10, 80, 30);
        close = new QPushButton(QStringLiteral("Close"), this);
        close->setGeometry(100, 10, 80, 30);
        connect(press, &QPushButton::clicked, this, [this] { ++presses; });
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
    }
    QPushButton* press = nullptr;
    QPushButton* close = nullptr;
    int presses = 0;
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_main = std::make_unique<QWidget>();
        // Room for the largest dialog around it, on the screen's middle.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect place(QPoint(0, 0), QSize(700, 520).boundedTo(screen.size()));
        place.moveCenter(screen.center());
        m_main->setFixedSize(place.size());
        m_main->move(place.topLeft());
        m_main->show();
        m_presenter = new DialogPresenter(m_main.get());
    }

    QPoint mainCentre() const { return m_main->frameGeometry().center(); }

    std::unique_ptr<QWidget> m_main;
    DialogPresenter* m_presenter = nullptr;
};

TEST_F(PresenterTest, OneAtATimeTheOthersInTurnAndEachTakesItsInput)
{
    auto* first = new PlainDialog(m_main.get());
    auto* second = new PlainDialog(m_main.get());
    auto* third = new PlainDialog(m_main.get());
    m_presenter->present(first);
    m_presenter->present(second);
    m_presenter->present(third);
    m_presenter->present(second); // already waiting: keeps its place
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(m_presenter->waitingCount(), 2);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);

    clickThroughWindow(first->press);
    EXPECT_EQ(first->presses, 1);
    clickThroughWindow(first->close);
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(waitFor([&] { return second->isVisible(); }));
    EXPECT_EQ(m_presenter->current(), second);
    EXPECT_FALSE(third->isVisible());
    clickThroughWindow(second->press);
    EXPECT_EQ(second->presses, 1);
    clickThroughWindow(second->close);
    ASSERT_TRUE(waitFor([&] { return third->isVisible(); }));
    clickThroughWindow(third->close);
    EXPECT_EQ(m_presenter->current(), nullptr);

    // Nothing is left to block the main window.
    QPushButton mainButton(QStringLiteral("Main"), m_main.get());
    mainButton.setGeometry(10, 10, 80, 30);
    mainButton.show();
    QSignalSpy clicks(&mainButton, &QPushButton::clicked);
    clickThroughWindow(&mainButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(PresenterTest, OnTopAndChildDialogsOpenAtOnceAndBlockTheOneBelow)
{
    auto* below = new PlainDialog(m_main.get());
    m_presenter->present(below);
    // A dialog of the one on top (its question) opens at once, over it.
    auto* question = new PlainDialog(below, QSize(160, 90));
    presentDialog(question);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(m_presenter->current(), question);
    clickThroughWindow(below->press);
    EXPECT_EQ(below->presses, 0) << "blocked under its question";
    clickThroughWindow(question->press);
    EXPECT_EQ(question->presses, 1);

    // One the window on top waits for goes above it too.
    auto* needed = new PlainDialog(m_main.get());
    m_presenter->present(needed, DialogPresenter::Order::OnTop);
    EXPECT_TRUE(needed->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), needed);
    clickThroughWindow(question->press);
    EXPECT_EQ(question->presses, 1) << "blocked under the newest";
    clickThroughWindow(needed->close);
    clickThroughWindow(question->close);
    EXPECT_EQ(m_presenter->current(), below);
    clickThroughWindow(below->press);
    EXPECT_EQ(below->presses, 1) << "takes its input again";
    clickThroughWindow(below->close);
}

TEST_F(PresenterTest, WhatWaitsIsDroppedWithTheMainWindowOrWhenDeleted)
{
    auto* open = new PlainDialog(m_main.get());
    QPointer<PlainDialog> waiting = new PlainDialog(m_main.get());
    auto* deleted = new PlainDialog(m_main.get());
    m_presenter->present(open);
    m_presenter->present(deleted);
    m_presenter->present(waiting);
    delete deleted;
    EXPECT_EQ(m_presenter->waitingCount(), 1);
    m_main->close();
    EXPECT_EQ(m_presenter->waitingCount(), 0);
    auto* late = new PlainDialog(m_main.get());
    m_presenter->present(late);
    EXPECT_FALSE(late->isVisible()) << "nothing opens after the window has closed";
    open->reject();
    // A later queued pass must not open it: shown by the pass after it.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_FALSE(waiting->isVisible());
}

// Each of the program's dialogs lands centred over the main window, the
// message box with the size it finds only while opening, and near the
// screen's edge kept inside the screen.
TEST_F(PresenterTest, EveryDialogOpensCentredOverTheMainWindow)
{
    TempHome home;
    struct Case {
        const char* name;
        std::function<QDialog*(QWidget* main)> make;
    };
    const Case cases[] = {
        {"announcements", [](QWidget* main) { return new newsletter(main); }},
        {"software update", [](QWidget* main) { return new qSoftwareUpdater(main); }},
        {"login", [](QWidget* main) { return new qLogin(main); }},
        {"test login", [](QWidget* main) { return new qDebugModeCheckDlg(main); }},
        {"message box",
         [](QWidget* main) {
             auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
                                         QStringLiteral("A text long enough to widen the box beyond its minimum"),
                                         QMessageBox::Ok, main);
             applyMessageBoxLook(box);
             return box;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog* dialog = c.make(m_main.get());
        dialog->move(0, 0);
        m_presenter->present(dialog);
        ASSERT_TRUE(dialog->isVisible());
        const QRect screen = m_main->screen()->availableGeometry();
        QRect centred(QPoint(0, 0), dialog->frameGeometry().size());
        centred.moveCenter(mainCentre());
        if (screen.contains(centred)) {
            const QPoint offset = dialog->frameGeometry().center() - mainCentre();
            EXPECT_LE(offset.manhattanLength(), 2) << "dialog at " << dialog->x() << "," << dialog->y();
        } else {
            // Larger than the room around the window (a small screen at 2x):
            // its title band stays on the screen.
            EXPECT_TRUE(screen.contains(dialog->frameGeometry().topLeft()));
        }
        dialog->reject();
        ASSERT_TRUE(waitFor([&] { return m_presenter->current() == nullptr; }));
        delete dialog;
    }

    const QRect screen = m_main->screen()->availableGeometry();
    m_main->move(screen.right() - 100, screen.bottom() - 80);
    auto* dialog = new PlainDialog(m_main.get(), QSize(150, 100));
    m_presenter->present(dialog);
    EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "kept on the screen";
    dialog->reject();
}

TEST(PresenterWithoutWindow, ADialogOfAWindowWithoutOneOpensCentredOverItsParent)
{
    QWidget parent;
    parent.setFixedSize(400, 300);
    parent.move(50, 40);
    parent.show();
    PlainDialog dialog(&parent);
    presentDialog(&dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_LE((dialog.frameGeometry().center() - parent.frameGeometry().center()).manhattanLength(), 2);
    dialog.reject();
}

} // namespace
