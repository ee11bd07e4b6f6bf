// The help documents shipped beside the program.
#include <QCoreApplication>
#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QString docRoot()
{
    return QCoreApplication::applicationDirPath() + "/doc";
}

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

} // namespace
