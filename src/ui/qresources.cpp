/*
 * Collects the translated titles, texts, label styles, spin-box styles and resource paths that the
 * interface uses into one object filled by load(). Images are looked up by enum id, through a
 * table of file names placed under the resource prefix. The sub-page tabs get a list of normal,
 * hover and focus path triples in a fixed order. The accessors hand out single strings or a
 * pointer to a triple, and imagePaths gathers every path into one sorted list without duplicates.
 */
#include "ui/qresources.h"

#include "config/globalcfg.h"

#include <set>

namespace {

QString res(const char* name)
{
    // Every image in the table lives under this resource prefix, and the name is read as Latin-1.
    return QStringLiteral(":/Utility/res/") + QLatin1String(name);
}

QString redBold(const QString& text)
{
    // This wraps text that is already translated in markup, and it does not escape the text.
    return QStringLiteral("<font color=red><b>") + text + QStringLiteral("</b></font>");
}

} // namespace

qResources::qResources(QObject* parent) : QObject(parent) {}

// load() can be called again: each field is overwritten, and the sub-page list is cleared before
// it is rebuilt.
void qResources::load()
{
    m_titleView = tr("View");
    m_titleBasic = tr("Basic");
    m_titleAdvanced = tr("Advanced");
    m_titleTools = tr("Tools");
    m_titleInfo = tr("Info");
    m_titleUpgrade = tr("Upgrade");
    m_titleInternal = tr("Internal");

    m_labelStyles[LabelWhite] = tr("QLabel {font:normal 12px \"Arial\";color:white}");
    m_labelStyles[LabelBlue] = tr("QLabel {font:normal 12px \"Arial\";color: rgb(11, 163, 212)}");
    m_labelStyles[LabelBlueBold] = tr("QLabel {font:bold 12px \"Arial\";color: rgb(11, 163, 212)}");
    m_labelStyles[LabelHeading] = tr("QLabel {font:bold 13px \"Arial\";color:white}");
    m_labelStyles[LabelTip] = tr("QLabel {font:bold 12px \"Arial\";color:red}");
    m_spinBoxBlueStyle = tr("font : normal  \"Arial\";color: rgb(11, 163, 212);");
    m_spinBoxBlackStyle = tr("font : normal \"Arial\"; color : black;");
    // Style 2 starts as a copy of style 1.
    m_spinBoxBlack2Style = m_spinBoxBlackStyle;

    m_skipButtonStyle =
        QStringLiteral("QPushButton:hover {image:url(:/Utility/res/skip_focus.png);} "
                       "QPushButton{width:56px;height:27px;border:0px;image:url(:/Utility/res/skip_normal.png)} "
                       "QPushButton {background-image:url();}");
    // These are the two images the skip style sheet uses; they are listed here so that imagePaths
    // includes them.
    m_styleImages = {res("skip_focus.png"), res("skip_normal.png")};

    const QString product = GlobalCfg::instance().product();
    // The window icon path is fixed, while the title and the logo path follow the configured
    // product name.
    m_windowIcon = QStringLiteral(":/root/Icons/stelvar_KT9.ico");
    m_appTitle = product;
    m_logoImage = QStringLiteral(":/Utility/res/logo_") + product + QStringLiteral(".png");

    m_alreadyRunningText = tr("Assistant is already running!");
    m_restoreDefaultsWarning = redBold(
        tr("Do you really want to restore the default settings? Before you select Yes, please disconnect the power "
           "to all motors or remove all propellers."));
    m_upgradeWarning = redBold(
        tr("Do you really want to upgrade the Firmware? Before you select Yes, please disconnect the power to all "
           "motors or remove all propellers."));
    m_pressEnterText = tr("Press Enter to Write. ");
    m_networkErrorText = tr("Network error,please check you connection to the internet and restart the application! ");
    m_stickCentreHint = tr("After calibration, put all the TX sticks to their center position, then press "
                           "\"Finish\" to store the center points.");

    // The pressed images of the scroll arrows share the hover files, and the second info page
    // reuses the three images of the first.
    const struct {
        Image id;
        const char* name;
    } images[] = {
        {PageTabBorderTop, "page_tab_border_top_stelvar.png"},
        {PageTabBorderBottom, "page_tab_border_bottom_stelvar.png"},
        {PageTabBorderLeft, "page_tab_border_left_stelvar.png"},
        {PageTabBorderRight, "page_tab_border_right_stelvar.png"},
        {TabContent, "tab_content_stelvar.png"},
        {SubtabBackground, "subtab_background_stelvar.png"},
        {ScrollUpNormal, "scroll_up_normal_stelvar.png"},
        {ScrollUpHover, "scroll_up_hover.png"},
        {ScrollUpPressed, "scroll_up_hover.png"},
        {ScrollDownNormal, "scroll_down_normal_stelvar.png"},
        {ScrollDownHover, "scroll_down_hover.png"},
        {ScrollDownPressed, "scroll_down_hover.png"},
        {SubpageScrollUpNormal, "subpage_scroll_up_normal_stelvar.png"},
        {SubpageScrollUpHover, "subpage_scroll_up_hover.png"},
        {SubpageScrollUpPressed, "subpage_scroll_up_hover.png"},
        {SubpageScrollDownNormal, "subpage_scroll_down_normal_stelvar.png"},
        {SubpageScrollDownHover, "subpage_scroll_down_hover.png"},
        {SubpageScrollDownPressed, "subpage_scroll_down_hover.png"},
        {PageTabItemNormal, "page_tab_item_normal_stelvar.png"},
        {PageTabItemHover, "page_tab_item_hover_stelvar.png"},
        {PageTabItemFocus, "page_tab_item_focus_stelvar.png"},
        {SubpageTabItemNormal, "subpage_tab_item0_normal_stelvar.png"},
        {SubpageTabItemHover, "subpage_tab_item0_hover_stelvar.png"},
        {SubpageTabItemFocus, "subpage_tab_item_focus_stelvar.png"},
        {BodyLeft, "body_left_stelvar.png"},
        {BodyRight, "body_right_stelvar.png"},
        {SubpageBorderLeft, "subpage_border_left_stelvar.png"},
        {SubpageBorderTop, "subpage_border_top_stelvar.png"},
        {SubpageBorderRight, "subpage_border_right_stelvar.png"},
        {SubpageBorderBottom, "subpage_border_bottom_stelvar.png"},
        {MinimizeNormal, "minimize_normal_stelvar.png"},
        {MinimizeHover, "minimize_hover_stelvar.png"},
        {MinimizeFocus, "minimize_focus_stelvar.png"},
        {ExitNormal, "exit_normal_stelvar.png"},
        {ExitHover, "exit_hover_stelvar.png"},
        {ExitFocus, "exit_focus_stelvar.png"},
        {Title, "title_stelvar.png"},
        {Status, "status_stelvar.png"},
        {Connect, "connect_stelvar.png"},
        {Disconnect, "disconnect_stelvar.png"},
        {Recv, "recv_stelvar.png"},
        {Send, "send_stelvar.png"},
        {PageSetupNormal, "page_setup_normal_t.png"},
        {PageSetupHover, "page_setup_hover_t.png"},
        {PageSetupFocus, "page_setup_focus_t.png"},
        {PageParametersNormal, "page_parameters_normal_t.png"},
        {PageParametersHover, "page_parameters_hover_t.png"},
        {PageParametersFocus, "page_parameters_focus_t.png"},
        {PageAdvancedNormal, "page_advanced_normal_t.png"},
        {PageAdvancedHover, "page_advanced_hover_t.png"},
        {PageAdvancedFocus, "page_advanced_focus_t.png"},
        {PageToolsNormal, "page_tools_normal_t.png"},
        {PageToolsHover, "page_tools_hover_t.png"},
        {PageToolsFocus, "page_tools_focus_t.png"},
        {PageUpgradeNormal, "page_upgrade_normal_t.png"},
        {PageUpgradeHover, "page_upgrade_hover_t.png"},
        {PageUpgradeFocus, "page_upgrade_focus_t.png"},
        {PageInfoNormal, "page_info_normal_t.png"},
        {PageInfoHover, "page_info_hover_t.png"},
        {PageInfoFocus, "page_info_focus_t.png"},
        {PageInfo2Normal, "page_info_normal_t.png"},
        {PageInfo2Hover, "page_info_hover_t.png"},
        {PageInfo2Focus, "page_info_focus_t.png"},
    };
    // This checks only the entry count against ImageCount. An id listed twice would leave another
    // id unfilled, and the check would still pass.
    static_assert(sizeof(images) / sizeof(images[0]) == ImageCount, "every image entry has a path");
    for (const auto& entry : images)
        m_images[entry.id] = res(entry.name);

    // The order the page framework hands the triples out in; the table
    // repeats item9 second on purpose and has no item1.
    static const int kSubPageTabOrder[] = {0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    m_subPageTabs.clear();
    for (int n : kSubPageTabOrder) {
        // Each triple is a normal, a hover and one shared focus image; for n = 9 the first two are
        // the item9 files. qPrintable turns the filled-in name back into bytes for res.
        m_subPageTabs.push_back({res(qPrintable(QStringLiteral("subpage_tab_item%1_normal_stelvar.png").arg(n))),
                                 res(qPrintable(QStringLiteral("subpage_tab_item%1_hover_stelvar.png").arg(n))),
                                 res("subpage_tab_item_focus_stelvar.png")});
    }
}

QString qResources::spinBoxStyle(int style) const
{
    switch (style) {
    case 0: return m_spinBoxBlueStyle;
    case 1: return m_spinBoxBlackStyle;
    case 2: return m_spinBoxBlack2Style;
    // Any other style number gives an empty string.
    default: return QString();
    }
}

const QString* qResources::subPageTabImages(int index) const
{
    // Any index out of range, negative ones included, gives null.
    if (index < 0 || index >= subPageTabCount())
        return nullptr;
    // The pointer points at three consecutive strings, the form qPageButton::setup takes. It stays
    // valid only until load() rebuilds the list.
    return m_subPageTabs[index].data();
}

QStringList qResources::imagePaths() const
{
    // The std::set removes duplicates, such as the hover files shared with the pressed images, and
    // sorts the paths.
    std::set<QString> paths(m_images.begin(), m_images.end());
    for (const auto& triple : m_subPageTabs)
        paths.insert(triple.begin(), triple.end());
    paths.insert(m_styleImages.begin(), m_styleImages.end());
    if (!m_windowIcon.isEmpty())
        paths.insert(m_windowIcon);
    if (!m_logoImage.isEmpty())
        paths.insert(m_logoImage);
    // This removes the empty path, in case any table entry or triple holds one.
    paths.erase(QString());
    return QStringList(paths.begin(), paths.end());
}
