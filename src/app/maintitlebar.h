#pragma once
// The main window's title bar: logo, title, the language button with its
// menu (one checkable entry per language of config.xml, the current one
// checked and named on the button), minimise and close. Choosing a language
// is the window's business.

#include <QObject>
#include <QString>

class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;
class qImageButton;

class MainTitleBar : public QObject {
    Q_OBJECT
public:
    /// Builds and decorates the items of `bar`; the menu and its action
    /// group get `window` as parent, and the two buttons minimise and close
    /// it. The languages come from `configPath`; `languageName` (e.g.
    /// "en_US") is the current one. Without entries the language button is
    /// hidden.
    MainTitleBar(QWidget* bar, QWidget* window, const QString& configPath, const QString& languageName);

    QMenu* languageMenu() const { return m_menu; }
    QActionGroup* languageGroup() const { return m_group; }

private:
    void buildLanguageMenu(QWidget* item, QWidget* window, const QString& configPath, const QString& languageName);

    QLabel* m_logo = nullptr;
    QLabel* m_title = nullptr;
    qImageButton* m_min = nullptr;
    qImageButton* m_exit = nullptr;
    QPushButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QActionGroup* m_group = nullptr;
};
