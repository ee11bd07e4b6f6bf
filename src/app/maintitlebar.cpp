/*
 * Lays out the window's title bar from the items of a bar widget and fills them: the product's
 * logo and a title with the software version on the left, then, after a stretch, the language
 * button and the minimise and close image buttons. The language entries are read from the
 * configuration file into a menu whose actions all sit in one exclusive group. The entry whose
 * short name matches the current language is checked, and its menu text goes on the button. Acting
 * on a choice is left to the window, which reaches the menu and the group through the accessors.
 */
#include "app/maintitlebar.h"

#include "app/framelook.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "debug/log.h"
#include "ui/qimagebutton.h"

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QMenu>
#include <QPushButton>

using framelook::catalogue;
using framelook::namedWidget;
using framelook::tightRow;

MainTitleBar::MainTitleBar(QWidget* bar, QWidget* window, const QString& configPath, const QString& languageName)
    : QObject(window)
{
    auto* row = tightRow(bar);
    m_logo = new QLabel(bar);
    m_logo->setObjectName(QStringLiteral("itemLogo"));
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("itemTitle"));
    QWidget* menus = namedWidget("itemMenus", bar);
    QWidget* buttons = namedWidget("itemButtons", bar);
    // Made before the buttons to its right, so Tab meets them as drawn.
    buildLanguageMenu(menus, window, configPath, languageName);
    m_min = new qImageButton(buttons);
    m_min->setObjectName(QStringLiteral("itemMin"));
    m_exit = new qImageButton(buttons);
    m_exit->setObjectName(QStringLiteral("itemExit"));
    auto* buttonRow = tightRow(buttons);
    buttonRow->addWidget(m_min);
    buttonRow->addWidget(m_exit);
    row->addWidget(m_logo);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(menus);
    row->addWidget(buttons);
    connect(m_exit, &QPushButton::clicked, window, &QWidget::close);
    connect(m_min, &QPushButton::clicked, window, &QWidget::showMinimized);

    // The logo is picked by product name: a product "X" loads ":/Utility/res/logo_X.png".
    framelook::showImage(m_logo, QStringLiteral(":/Utility/res/logo_") + GlobalCfg::instance().product() +
                                     QStringLiteral(".png"));
    m_title->setText(tr("Assistant") + QLatin1Char(' ') + GlobalCfg::instance().softwareVersion());
    m_title->setStyleSheet(QStringLiteral("QLabel {color: rgb(190, 190, 190); font: normal 13px;}"));
    m_title->setContentsMargins(6, 0, 0, 0);

    m_min->setImages(catalogue(qResources::MinimizeNormal), catalogue(qResources::MinimizeHover),
                     catalogue(qResources::MinimizeFocus));
    m_exit->setImages(catalogue(qResources::ExitNormal), catalogue(qResources::ExitHover),
                      catalogue(qResources::ExitFocus));
    // Tab only: a click needs no focus, and keeps no mark on the title bar.
    for (qImageButton* b : {m_min, m_exit}) {
        b->setFocusPolicy(Qt::TabFocus);
        // Fixed at the size hint taken after the images are set, so the button row can neither
        // stretch nor squeeze the button.
        b->setFixedSize(b->sizeHint());
    }
    m_min->setToolTip(tr("Minimize"));
    m_exit->setToolTip(tr("Close"));
    // The accessible names reuse the translated tool tips, so they follow the current language.
    m_min->setAccessibleName(m_min->toolTip());
    m_exit->setAccessibleName(m_exit->toolTip());
}

void MainTitleBar::buildLanguageMenu(QWidget* item, QWidget* window, const QString& configPath,
                                     const QString& languageName)
{
    m_button = new QPushButton(item);
    m_button->setObjectName(QStringLiteral("languageButton"));
    m_button->setFlat(true);
    m_button->setFocusPolicy(Qt::TabFocus);
    // Its focus mark is the accent colour, underlined: a frame would change
    // the size of the borderless button and shift the title bar.
    m_button->setStyleSheet(QStringLiteral("QPushButton{background:rgb(29,29,29);color:white;border:0px;}"
                                           "QPushButton:focus{color:rgb(11,163,212);text-decoration:underline;}"));
    m_button->setCursor(Qt::PointingHandCursor);
    auto* row = tightRow(item);
    row->setContentsMargins(0, 0, 10, 0);
    row->addWidget(m_button);

    m_menu = new QMenu(tr("Language"), window);
    m_button->setAccessibleDescription(m_menu->title());
    m_menu->setStyleSheet(QStringLiteral("background:rgb(29,29,29);color:white"));
    m_group = new QActionGroup(window);
    m_group->setExclusive(true);

    QList<LanguageEntry> entries;
    // A parse error is logged and a missing file passes silently; in both cases whatever
    // readLanguageList left in the list still fills the menu.
    switch (readLanguageList(configPath, entries)) {
    case LanguageListStatus::ParseError: kel::print("Error:config file parse error,language set failed!\n"); break;
    case LanguageListStatus::Missing:
    case LanguageListStatus::Ok: break;
    }
    for (const LanguageEntry& entry : entries) {
        QAction* action = m_menu->addAction(entry.menuText);
        action->setCheckable(true);
        action->setWhatsThis(entry.shortName);
        action->setData(entry.file);
        m_group->addAction(action);
        // Only the first entry with the current short name is checked; a duplicate later in the
        // file stays unchecked and does not rename the button.
        if (entry.shortName == languageName && !m_group->checkedAction()) {
            action->setChecked(true);
            // Any name other than English gets "(Language)" after it, so "Deutsch" shows as
            // "Deutsch(Language) "; the trailing space is kept in both cases.
            m_button->setText(entry.menuText + (entry.menuText == QLatin1String("English")
                                                    ? QStringLiteral(" ")
                                                    : QStringLiteral("(Language) ")));
        }
    }
    // With no entries there is nothing to choose, so the button is hidden and its click handler is
    // never connected.
    if (m_menu->actions().isEmpty()) {
        m_button->hide();
        return;
    }
    // No entry matched the current language, so the button gets a generic caption and no action is
    // checked.
    if (m_button->text().isEmpty())
        m_button->setText(QStringLiteral("Language "));
    // The menu pops up at the button's bottom-left corner, mapped to screen coordinates, so it
    // opens just below the button.
    connect(m_button, &QPushButton::clicked, this,
            [this] { m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height()))); });
}
