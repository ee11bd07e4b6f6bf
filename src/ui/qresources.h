#pragma once
// The catalogue of translated texts, style sheets and image paths that the
// main window and pages share, with the debug-mode flag and the language.

#include "debug/singleton.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <vector>

class qResources : public QObject, public SingletonEx<qResources> {
    Q_OBJECT
public:
    /// Image entries. Triples (normal, hover, focus/pressed) are consecutive
    /// so imageTriple() can hand out a pointer to three paths.
    enum Image : int {
        PageTabBorderTop,
        PageTabBorderBottom,
        PageTabBorderLeft,
        PageTabBorderRight,
        TabContent,
        SubtabBackground,
        ScrollUpNormal,
        ScrollUpHover,
        ScrollUpPressed,
        ScrollDownNormal,
        ScrollDownHover,
        ScrollDownPressed,
        SubpageScrollUpNormal,
        SubpageScrollUpHover,
        SubpageScrollUpPressed,
        SubpageScrollDownNormal,
        SubpageScrollDownHover,
        SubpageScrollDownPressed,
        PageTabItemNormal,
        PageTabItemHover,
        PageTabItemFocus,
        SubpageTabItemNormal,
        SubpageTabItemHover,
        SubpageTabItemFocus,
        BodyLeft,
        BodyRight,
        SubpageBorderLeft,
        SubpageBorderTop,
        SubpageBorderRight,
        SubpageBorderBottom,
        MinimizeNormal,
        MinimizeHover,
        MinimizeFocus,
        ExitNormal,
        ExitHover,
        ExitFocus,
        Title,
        Status,
        Connect,
        Disconnect,
        Recv,
        Send,
        PageSetupNormal,
        PageSetupHover,
        PageSetupFocus,
        PageParametersNormal,
        PageParametersHover,
        PageParametersFocus,
        PageAdvancedNormal,
        PageAdvancedHover,
        PageAdvancedFocus,
        PageToolsNormal,
        PageToolsHover,
        PageToolsFocus,
        PageUpgradeNormal,
        PageUpgradeHover,
        PageUpgradeFocus,
        PageInfoNormal,
        PageInfoHover,
        PageInfoFocus,
        PageInfo2Normal,
        PageInfo2Hover,
        PageInfo2Focus,
        ImageCount
    };

    /// Label styles, in catalogue order.
    enum LabelStyle : int {
        LabelWhite,    // normal 12px white
        LabelBlue,     // normal 12px blue
        LabelBlueBold, // bold 12px blue
        LabelHeading,  // bold 13px white
        LabelTip,      // bold 12px red
        LabelStyleCount
    };

    explicit qResources(QObject* parent = nullptr);

    /// Fills every entry; run after the translator is installed.
    void load();

    // Tab titles.
    const QString& titleView() const { return m_titleView; }
    const QString& titleBasic() const { return m_titleBasic; }
    const QString& titleAdvanced() const { return m_titleAdvanced; }
    const QString& titleTools() const { return m_titleTools; }
    const QString& titleInfo() const { return m_titleInfo; }
    const QString& titleUpgrade() const { return m_titleUpgrade; }
    const QString& titleInternal() const { return m_titleInternal; }

    const QString& labelStyle(LabelStyle style) const { return m_labelStyles[style]; }
    /// Spin-box styles: 0 blue, 1 and 2 black; a null string for any other.
    QString spinBoxStyle(int style) const;
    const QString& skipButtonStyle() const { return m_skipButtonStyle; }

    const QString& windowIcon() const { return m_windowIcon; }
    const QString& appTitle() const { return m_appTitle; }
    const QString& logoImage() const { return m_logoImage; }

    // Messages.
    const QString& alreadyRunningText() const { return m_alreadyRunningText; }
    const QString& restoreDefaultsWarning() const { return m_restoreDefaultsWarning; }
    const QString& upgradeWarning() const { return m_upgradeWarning; }
    const QString& pressEnterText() const { return m_pressEnterText; }
    const QString& networkErrorText() const { return m_networkErrorText; }
    const QString& stickCentreHint() const { return m_stickCentreHint; }

    const QString& image(Image which) const { return m_images[which]; }
    /// Three consecutive paths (normal, hover, focus) starting at `first`.
    const QString* imageTriple(Image first) const { return &m_images[first]; }

    /// The sub-page tab table: triples of (normal, hover, focus) images.
    int subPageTabCount() const { return static_cast<int>(m_subPageTabs.size()); }
    /// Triple `index` of the table, or nullptr outside it.
    const QString* subPageTabImages(int index) const;

    /// Every image resource path the catalogue names, each once, sorted.
    QStringList imagePaths() const;

    void setDebugMode(bool on) { m_debugMode.store(on); }
    bool isDebugMode() const { return m_debugMode.load(); }
    void setLanguage(QLocale::Language language) { m_language.store(language); }
    QLocale::Language language() const { return m_language.load(); }

private:
    QString m_titleView, m_titleBasic, m_titleAdvanced, m_titleTools, m_titleInfo, m_titleUpgrade, m_titleInternal;
    std::array<QString, LabelStyleCount> m_labelStyles;
    QString m_spinBoxBlueStyle, m_spinBoxBlackStyle, m_spinBoxBlack2Style;
    QString m_skipButtonStyle;
    QString m_windowIcon, m_appTitle, m_logoImage;
    QString m_alreadyRunningText, m_restoreDefaultsWarning, m_upgradeWarning, m_pressEnterText, m_networkErrorText,
        m_stickCentreHint;
    std::array<QString, ImageCount> m_images;
    std::vector<std::array<QString, 3>> m_subPageTabs;
    QStringList m_styleImages; // images named inside style sheets
    std::atomic<bool> m_debugMode{false};
    std::atomic<QLocale::Language> m_language{QLocale::English};
};
