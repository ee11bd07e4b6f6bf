// The help documents shipped beside the program.
#include "config/qappmodel.h"
#include "pages/basic/qbasicpagebase.h"
#include "samplepage.h"
#include "ui/helpview.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Checks the help documents installed in the doc directory beside the test executable. The Gimbal
// and Calibration pages need a titled HTML document with enough text, plus a tip file, for every
// help key. Error explanations need a title line and a body, and every English file needs a
// Chinese twin containing Han characters. The last test copies the tree, deletes one Chinese
// document and tip, and checks through a basic container that Chinese files are found first and
// English ones are used when they are missing.
QString docRoot()
{
    return QCoreApplication::applicationDirPath() + "/doc";
}

// A document passes when Qt's HTML parser finds a title and its plain text runs past 60
// characters.
void expectHtml(const QString& rel)
{
    SCOPED_TRACE(rel.toStdString());
    QFile f(docRoot() + "/" + rel);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(f.readAll()));
    EXPECT_FALSE(doc.metaInformation(QTextDocument::DocumentTitle).isEmpty());
    EXPECT_GT(doc.toPlainText().size(), 60);
}

TEST(HelpDocuments, EveryHelpKeyOfTheGimbalAndCalibrationPagesHasADocumentAndATip)
{
    expectHtml("Gimbal/en_US/Gimbal.html");
    // Channels 1 to 8 each need a document and a tip. Tips sit in a language tree,
    // doc/<lang>/tips/<page>, not beside the page's documents.
    for (int n = 1; n <= 8; ++n) {
        expectHtml(QStringLiteral("Gimbal/en_US/channel%1.html").arg(n));
        EXPECT_TRUE(QFile::exists(QStringLiteral("%1/en_US/tips/Gimbal/channel%2.tips").arg(docRoot()).arg(n)));
    }
    expectHtml("Calibration/en_US/Calibration.html");
    for (const char* key : {"calibration_help", "range_record", "roll_help", "pitch_help", "finish_help",
                            "start_rotate_help", "save_data_help", "save_finish_help"}) {
        expectHtml(QStringLiteral("Calibration/en_US/%1.html").arg(key));
        EXPECT_TRUE(QFile::exists(QStringLiteral("%1/en_US/tips/Calibration/%2.tips").arg(docRoot(), key))) << key;
    }
    // A page's own key shows its document, never a tooltip that would pop up
    // whenever the mouse crosses the page.
    EXPECT_FALSE(QFile::exists(docRoot() + "/en_US/tips/Gimbal/Gimbal.tips"));
}

TEST(HelpDocuments, ErrorExplanationsHaveATitleLineAndAText)
{
    // Only codes 1, 2, 3, 4 and 17 are checked. The first line is the title; the rest, trimmed,
    // must exceed 20 characters.
    for (int code : {1, 2, 3, 4, 17}) {
        SCOPED_TRACE(code);
        QFile f(QStringLiteral("%1/en_US/errorcode/%2.txt").arg(docRoot()).arg(code));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString title = QString::fromUtf8(f.readLine()).trimmed();
        const QString text = QString::fromUtf8(f.readAll()).trimmed();
        EXPECT_FALSE(title.isEmpty());
        EXPECT_GT(text.size(), 20);
    }
}

// An unreadable file gives an empty string, so the callers' emptiness checks also catch missing
// files.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(HelpDocuments, EveryEnglishDocumentTipAndExplanationHasAChineseOne)
{
    // Matches one character of the CJK Unified Ideographs block, U+4E00 to U+9FFF.
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QDirIterator it(docRoot(), QDir::Files, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString english = it.next();
        if (!english.contains("/en_US/"))
            continue;
        any = true;
        // Swapping the language directory maps each English path to its Chinese one, for example
        // doc/Gimbal/en_US/channel1.html to doc/Gimbal/zh_CN/channel1.html.
        const QString chinese = QString(english).replace("/en_US/", "/zh_CN/");
        SCOPED_TRACE(chinese.toStdString());
        const QString text = readText(chinese);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.contains(han)) << "written in Chinese";
        if (chinese.endsWith(".html")) {
            QTextDocument doc;
            doc.setHtml(text);
            EXPECT_FALSE(doc.metaInformation(QTextDocument::DocumentTitle).isEmpty());
        }
    }
    // Fails if the walk found no English file, so an empty or misplaced doc tree cannot pass.
    EXPECT_TRUE(any);
}

// A copy of the shipped tree where one Chinese document and tip are missing.
TEST(HelpDocuments, ChinesePageFindsTheChineseFilesAndFallsBackToEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDirIterator it(docRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // Keeps each file's path relative to the doc root inside the temporary copy.
        const QString to = dir.path() + "/doc" + from.mid(docRoot().size());
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from, to));
    }
    const QString doc = dir.path() + "/doc";
    ASSERT_TRUE(QFile::remove(doc + "/Gimbal/zh_CN/channel2.html"));
    ASSERT_TRUE(QFile::remove(doc + "/zh_CN/tips/Gimbal/channel2.tips"));

    // Language and program folder are process-wide, so both are put back once the container has
    // gone.
    const QString was = qAppModel::instance().value("language");
    qAppModel::instance().setValue("language", "zh_CN");
    qTabPage::setProgramFolder(dir.path());
    {
        qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
        basic.addSubPage(new SamplePage(nullptr, 0, "Gimbal"));
        basic.focusPage(0);
        EXPECT_EQ(basic.helpView()->documentPath(), doc + "/Gimbal/zh_CN/Gimbal.html");
        EXPECT_EQ(basic.helpDocumentPath("channel1"), doc + "/Gimbal/zh_CN/channel1.html");
        EXPECT_EQ(basic.tipText("channel1"), readText(doc + "/zh_CN/tips/Gimbal/channel1.tips"));
        // channel2's Chinese document and tip were deleted, so both come from en_US.
        EXPECT_EQ(basic.helpDocumentPath("channel2"), doc + "/Gimbal/en_US/channel2.html");
        EXPECT_EQ(basic.tipText("channel2"), readText(doc + "/en_US/tips/Gimbal/channel2.tips"));
    }
    qTabPage::setProgramFolder(QString());
    qAppModel::instance().setValue("language", was);
}

} // namespace
