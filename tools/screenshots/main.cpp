// kt9-screenshots: renders the page framework and the controls to PNG files.
//
//   kt9-screenshots OUTPUT_DIR
//
// Files (with "@2x" before ".png" when the screen's pixel ratio is 2, e.g.
// under QT_SCALE_FACTOR=2):
//   container_basic.png    the "Basic" container with two sample sub-pages,
//                          the first shown with its help document
//   container_second.png   the same container with the second sub-page chosen
//   status_sliders.png     status sliders with the MODE and function ranges
//   page_buttons.png       a main tab row and a sub-page strip of page buttons
//   basic_gimbal.png       the real gimbal page in the "Basic" container, normal
//                          mode, with channel values (one without signal)
//   basic_gimbal_debug.png the same in debug mode, with both parameter sets
//   basic_cali_debug.png   the calibration page during a range record
// The sample sub-pages stand in for the product's pages; they use the real
// framework, controls, theme and help documents.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "online/credentialstore.h"
#include "ui/qimagebutton.h"
#include "ui/qlogin.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/qstatusslider.h"
#include "ui/setbackgroundimage.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// One row of a channel group: the label text and the value that both the slider and the number
// show. A value of 1001 is printed as "Disc." instead of a number.
struct Channel {
    const char* name;
    int value;
};

// The ranges the gimbal page gives its function and MODE sliders.
void addRanges(qStatusSlider* slider, const QString& name)
{
    // Each branch lays out ranges that join end to end across -1000..1000. In MODE the two
    // unlabeled pieces between the labeled ones take true as the last argument; in the other
    // branches only the middle piece does. A name with no branch, such as ROLL, TILT or PAN, gets
    // no ranges, which the "no ranges" row in renderSliders shows.
    if (name == "MODE") {
        slider->addRange(-1000, -500, "H.Free", false);
        slider->addRange(-500, -250, "", true);
        slider->addRange(-250, 250, "Reset", false);
        slider->addRange(250, 500, "", true);
        slider->addRange(500, 1000, "H.Trace", false);
    } else if (name == "SHUT" || name == "AUX3") {
        slider->addRange(-1000, -500, "", false);
        slider->addRange(-500, 500, "", true);
        slider->addRange(500, 1000, "", false);
    } else if (name == "AUX1") {
        slider->addRange(-1000, -500, "OFF", false);
        slider->addRange(-500, 500, "", true);
        slider->addRange(500, 1000, "ON", false);
    } else if (name == "AUX2") {
        slider->addRange(-1000, -300, "DOWN", false);
        slider->addRange(-300, 300, "", true);
        slider->addRange(300, 1000, "FORWARD", false);
    }
}

// Builds one titled group with one grid row per channel: the name label in column 0, the status
// slider set to the channel's value in column 1 and the value label in column 2. firstKey
// continues the help keys across groups: the Function group passes 5, so SHUT gets "channel5" and
// AUX3 gets "channel8", after the control group's channel1 to channel4.
QGroupBox* channelGroup(const QString& title, const Channel* channels, int count, int firstKey)
{
    auto* group = new QGroupBox(title);
    group->setFlat(true);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 18, 12, 10);
    grid->setHorizontalSpacing(12);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(channels[i].name);
        const QString key = QStringLiteral("channel%1").arg(firstKey + i);
        auto* label = new QLabel(name);
        label->setMinimumWidth(48);
        auto* slider = new qStatusSlider;
        slider->setFixedHeight(22);
        slider->setMinimumWidth(420);
        slider->setFocusPolicy(Qt::NoFocus);
        addRanges(slider, name);
        slider->updateStatus(channels[i].value);
        // Only 1001 is shown as text; any other value, including 0 and negative ones, is shown as
        // its number, e.g. -340 gives "-340".
        auto* value =
            new QLabel(channels[i].value == 1001 ? QStringLiteral("Disc.") : QString::number(channels[i].value));
        value->setMinimumWidth(48);
        // All three widgets of a row carry the same what's-this key, so the name, the slider and
        // the number of a channel lead to the same key.
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(slider), static_cast<QWidget*>(value)})
            w->setWhatsThis(key);
        grid->addWidget(label, i, 0);
        grid->addWidget(slider, i, 1);
        grid->addWidget(value, i, 2);
    }
    return group;
}

// A sample gimbal page built from fixed values, with AUX2 at 1001 so that one function row shows
// "Disc.".
class SampleGimbalPage : public qPageTemplate {
public:
    SampleGimbalPage() : qPageTemplate(nullptr, 0, 0, 0)
    {
        setTitle(tr("Gimbal"), nullptr, QStringLiteral("Gimbal"));
        const Channel control[] = {{"ROLL", 120}, {"TILT", -340}, {"PAN", 0}, {"MODE", 700}};
        const Channel function[] = {{"SHUT", -800}, {"AUX1", 900}, {"AUX2", 1001}, {"AUX3", 0}};
        auto* layout = new QVBoxLayout(pageArea());
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(12);
        layout->addWidget(channelGroup(QStringLiteral("Channel"), control, 4, 1));
        layout->addWidget(channelGroup(QStringLiteral("Function"), function, 4, 5));
        // The stretch keeps both groups at the top when the container gives the page more height
        // than they need.
        layout->addStretch(1);
    }
};

// A sample calibration page made of static widgets that send nothing to a device. Start Rotate is
// disabled and the label under the direction buttons shows a record in progress; the two groups
// carry the keys "calibration_help" and "range_record".
class SampleCalibrationPage : public qPageTemplate {
public:
    SampleCalibrationPage() : qPageTemplate(nullptr, 0, 0, 1)
    {
        setTitle(tr("Calibration"), nullptr, QStringLiteral("Calibration"));
        auto* layout = new QVBoxLayout(pageArea());
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(12);
        auto* rotating = new QGroupBox(QStringLiteral("Rotating Calibration"));
        rotating->setWhatsThis("calibration_help");
        auto* r = new QVBoxLayout(rotating);
        r->setContentsMargins(12, 18, 12, 10);
        auto* message = new QLabel("Fix the gimbal on aircraft,place the aircraft on a very flat surface,then rotate "
                                   "the aircraft around its center axis 2 circles.");
        message->setWordWrap(true);
        r->addWidget(message);
        auto* start = new QPushButton("Start Rotate");
        start->setEnabled(false);
        r->addWidget(start, 0, Qt::AlignLeft);
        auto* range = new QGroupBox(QStringLiteral("Range Record"));
        range->setWhatsThis("range_record");
        auto* g = new QGridLayout(range);
        g->setContentsMargins(12, 18, 12, 10);
        g->addWidget(new QPushButton("Tilt up"), 0, 0);
        g->addWidget(new QPushButton("Tilt down"), 0, 1);
        g->addWidget(new QPushButton("Roll left"), 1, 0);
        g->addWidget(new QPushButton("Roll right"), 1, 1);
        // The message takes row 2 and spans both columns, below the two rows of direction buttons.
        g->addWidget(new QLabel("Rolling left is recorded, now please roll to the \nright side."), 2, 0, 1, 2);
        layout->addWidget(rotating);
        layout->addWidget(range);
        layout->addStretch(1);
    }
};

// Set once in main before any render: the output folder and the "@2x" or empty suffix. g_failures
// counts failed writes and page checks, and it decides the exit code.
QString g_outDir;
QString g_suffix;
int g_failures = 0;

void save(QWidget* widget, const QString& name)
{
    const QPixmap shot = widget->grab();
    const QString path = g_outDir + QLatin1Char('/') + name + g_suffix + QStringLiteral(".png");
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
}

// Sends a synthetic enter event at local point (2, 2), with the matching global point, so that the
// widget draws its hover look without a real pointer.
void hover(QWidget* w)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &enter);
}

void renderContainer()
{
    // The default construction used in renderBasicPages is expected to hold the gimbal page as
    // sub-page 0. This one is given the two sample pages as sub-pages 0 and 1 instead.
    qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
    basic.addSubPage(new SampleGimbalPage);
    basic.addSubPage(new SampleCalibrationPage);
    // The strip is laid out after both sub-pages exist and before a page is focused; focusPage(0)
    // followed by enterPage shows the first page.
    basic.layoutStrip();
    basic.focusPage(0);
    basic.enterPage();
    // Tab 1 is hovered while page 0 is focused, so one shot shows both looks.
    hover(basic.tabButton(1));
    basic.adjustSize();
    basic.show();
    // Processing events lets the shown window lay out and paint before grab() renders it.
    QApplication::processEvents();
    save(&basic, QStringLiteral("container_basic"));

    // The same window is saved again, this time with sub-page 1 focused.
    basic.focusPage(1);
    QApplication::processEvents();
    save(&basic, QStringLiteral("container_second"));
}

// Hands a made-up reply to a page the way the channel would.
void deliver(qTabPage* page, uint16_t id, std::vector<uint8_t> data)
{
    // A zero byte is added in front of the payload before framing, so the four CameraStateReply
    // bytes become five. The event's pointer starts kLeadInSize bytes into the frame, which skips
    // the lead-in. Processing events afterwards lets the page show what it received.
    data.insert(data.begin(), 0);
    const std::vector<uint8_t> frame = kel::makeFrame(id, data.data(), static_cast<int>(data.size()));
    const kel::DevEvent event{kel::kDevEventFrame, frame.data() + kel::kLeadInSize};
    page->onDevEvent(&event);
    QApplication::processEvents();
}

// Packs each value as two bytes, low byte first. For example, -458 is 0xFE36 and gives 0x36 then
// 0xFE, and 1001 gives 0xE9 then 0x03.
std::vector<uint8_t> channelBytes(std::initializer_list<int16_t> values)
{
    std::vector<uint8_t> out;
    for (int16_t v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return out;
}

void renderBasicPages(bool debug)
{
    // Debug mode is set before the container is built, because the check below expects a
    // calibration sub-page at index 1 exactly when debug is on. Any other combination, or no
    // gimbal page at index 0, is counted as a failure and nothing is saved.
    qResources::instance()->setDebugMode(debug);
    qBasicPageBase basic;
    auto* gimbal = qobject_cast<qPageGimbal*>(basic.subPage(0));
    auto* cali = qobject_cast<qTxCali*>(basic.subPage(1));
    if (!gimbal || debug != (cali != nullptr)) {
        std::fprintf(stderr, "the Basic container lacks its pages\n");
        ++g_failures;
        return;
    }
    gimbal->leavePage(); // no polling here
    // The replies are handed over in this order before the shot: eight channel values, where the
    // seventh value, 1001, is the channel without signal; then both parameter sets; then the
    // camera state.
    deliver(gimbal, kel::cmd::ChannelsReply, channelBytes({312, -458, 27, 720, -900, 900, 1001, 0}));
    deliver(gimbal, kel::cmd::GimbalSet1Reply, {0, 150, 100, 100, 150, 80, 50, 0});
    deliver(gimbal, kel::cmd::GimbalSet2Reply, {0, 100, 200, 250, 80, 150, 15, 0});
    deliver(gimbal, kel::cmd::CameraStateReply, {1, 0, 0, 0});
    // Hovers the page's child widget named "horizontalSlider_4", so the shot shows that widget's
    // hover look.
    hover(gimbal->findChild<QWidget*>(QStringLiteral("horizontalSlider_4")));
    basic.adjustSize();
    basic.show();
    QApplication::processEvents();
    save(&basic, debug ? QStringLiteral("basic_gimbal_debug") : QStringLiteral("basic_gimbal"));
    // Only in debug mode: focus the calibration page, stop its polling the same way, click
    // "pushButton_3" and feed two CaliStatus replies before the shot.
    if (cali) {
        basic.focusPage(1);
        cali->leavePage();
        cali->findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
        deliver(cali, kel::cmd::CaliStatus, {0x10, 0x63, 0, 0, 0, 0, 0, 0});
        deliver(cali, kel::cmd::CaliStatus, {0x10, 0x6B, 0, 0, 0, 0, 0, 0});
        QApplication::processEvents();
        save(&basic, QStringLiteral("basic_cali_debug"));
    }
    // Debug mode is turned off again so that the renders that follow run in normal mode.
    qResources::instance()->setDebugMode(false);
}

void renderSliders()
{
    // A light panel with one row per case: the channel name, the slider and the text "value
    // (note)", e.g. "-400  (dead band)".
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, QColor(246, 247, 248));
    panel.setPalette(p);
    auto* grid = new QGridLayout(&panel);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(12);
    struct Row {
        const char* channel;
        int value;
        const char* note;
    };
    // The rows cover each labeled MODE range, a MODE value between ranges, the 1001 no-signal
    // value, ranges of other channels and a channel that has no ranges.
    const Row rows[] = {{"MODE", -800, "H.Free"},    {"MODE", 0, "Reset"},        {"MODE", 700, "H.Trace"},
                        {"MODE", -400, "dead band"}, {"MODE", 1001, "no signal"}, {"AUX1", 900, "ON"},
                        {"AUX2", -600, "DOWN"},      {"SHUT", 0, "dead band"},    {"ROLL", 350, "no ranges"}};
    int r = 0;
    for (const Row& row : rows) {
        auto* slider = new qStatusSlider;
        slider->setFixedSize(420, 22);
        addRanges(slider, QString::fromLatin1(row.channel));
        slider->updateStatus(row.value);
        grid->addWidget(new QLabel(QString::fromLatin1(row.channel)), r, 0);
        grid->addWidget(slider, r, 1);
        grid->addWidget(new QLabel(QStringLiteral("%1  (%2)").arg(row.value).arg(QString::fromLatin1(row.note))), r, 2);
        ++r;
    }
    panel.adjustSize();
    panel.show();
    QApplication::processEvents();
    save(&panel, QStringLiteral("status_sliders"));
}

void renderButtons()
{
    // Reads images and styles from the resources that main loaded before any render.
    const qResources& res = *qResources::instance();
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, QColor(29, 29, 29));
    panel.setPalette(p);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The main window's tab row: tab items with the pages' icons.
    auto* tabRow = new QWidget;
    setBackgroundImage(tabRow, res.image(qResources::TabContent), true);
    auto* tabs = new QHBoxLayout(tabRow);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    // Every page button in both strips gets the same three label styles.
    const QString labelStyles[3] = {res.labelStyle(qResources::LabelWhite), res.labelStyle(qResources::LabelBlue),
                                    res.labelStyle(qResources::LabelHeading)};
    struct Tab {
        QString title;
        qResources::Image icon;
    };
    const Tab mainTabs[] = {{res.titleBasic(), qResources::PageSetupNormal},
                            {res.titleUpgrade(), qResources::PageUpgradeNormal},
                            {res.titleInfo(), qResources::PageInfoNormal},
                            {res.titleInternal(), qResources::PageToolsNormal}};
    std::vector<qPageButton*> buttons;
    for (const Tab& t : mainTabs) {
        // Each button's index is its position in the row, 0 to 3, taken from the vector's size
        // before the push.
        auto* b = new qPageButton(tabRow, int(buttons.size()));
        b->setup(t.title, labelStyles, res.imageTriple(qResources::PageTabItemNormal), res.imageTriple(t.icon));
        tabs->addWidget(b);
        buttons.push_back(b);
    }
    tabs->addStretch(1);
    auto* up = new qImageButton;
    up->setImages(res.image(qResources::ScrollUpNormal), res.image(qResources::ScrollUpHover),
                  res.image(qResources::ScrollUpPressed));
    // Scroll-up is disabled and scroll-down stays enabled, so the row shows both looks.
    up->setEnabled(false);
    auto* down = new qImageButton;
    down->setImages(res.image(qResources::ScrollDownNormal), res.image(qResources::ScrollDownHover),
                    res.image(qResources::ScrollDownPressed));
    tabs->addWidget(up);
    tabs->addWidget(down);
    column->addWidget(tabRow);
    // The first tab is focused and the second hovered, so one shot shows the normal, focused and
    // hover looks.
    buttons[0]->setFocused(true);
    hover(buttons[1]);

    // A sub-page strip: the table's tabs, one focused and one hovered.
    auto* strip = new QWidget;
    setBackgroundImage(strip, res.image(qResources::SubtabBackground), true);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const char* titles[] = {"Gimbal", "Calibration", "Info", "Upgrade", "Internal", "Default"};
    std::vector<qPageButton*> subs;
    // The loop bound 6 matches the six titles. Each button's images come from subPageTabImages by
    // its index rather than from an icon, as they do in the tab row.
    for (int i = 0; i < 6; ++i) {
        auto* b = new qPageButton(strip, i);
        b->setup(QString::fromLatin1(titles[i]), labelStyles, res.subPageTabImages(i));
        row->addWidget(b);
        subs.push_back(b);
    }
    row->addStretch(1);
    column->addWidget(strip);
    // Sub-page button 0 is focused and button 2 hovered, which leaves button 1 between them in its
    // normal look.
    subs[0]->setFocused(true);
    hover(subs[2]);

    panel.adjustSize();
    panel.show();
    QApplication::processEvents();
    save(&panel, QStringLiteral("page_buttons"));
}

// The dialog gets a sample email and the error text for code 3001, and it is saved as
// "login_error" before being hidden.
void renderLoginDialog()
{
    qLogin login(nullptr, makeSettingsCredentialStore());
    login.findChild<QLineEdit*>(QStringLiteral("lineEditEmail"))->setText(QStringLiteral("pilot@example.org"));
    QString text = qLogin::errorText(3001);
    login.showErrorMsg(text);
    save(&login, QStringLiteral("login_error"));
    login.hide();
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is picked when QApplication is constructed, so the offscreen default must be
    // set first. A value already given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every widget uses Arial at 9 points, whatever font the system has.
    QFont font(QStringLiteral("Arial"), 9);
    app.setFont(font);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt9-screenshots OUTPUT_DIR\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Any ratio above 1 gives "@2x", including 1.5.
    g_suffix = app.devicePixelRatio() > 1.0 ? QStringLiteral("@2x") : QString();

    // The resources are parented to the application and loaded before any render function reads
    // them through qResources::instance().
    qResources resources(&app);
    resources.load();

    renderContainer();
    renderSliders();
    renderButtons();
    // Normal mode is rendered before debug mode.
    renderBasicPages(false);
    renderBasicPages(true);
    renderLoginDialog();
    // The exit code is 0 only when no write or page check failed. A wrong argument count gives 2,
    // and a folder that cannot be created or any failure gives 1.
    return g_failures == 0 ? 0 : 1;
}
