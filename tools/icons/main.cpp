// kt9-icon-export: writes every image of the window icon (.ico) as a PNG in
// the hicolor icon-theme layout, for installation with the desktop entry.
//
//   kt9-icon-export ICON.ico OUTPUT_DIR NAME
//
// writes OUTPUT_DIR/<N>x<N>/apps/NAME.png for each size the icon holds.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kt9-icon-export ICON.ico OUTPUT_DIR NAME\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    int written = 0;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull() || image.width() != image.height())
            continue;
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(image.width());
        QDir().mkpath(dir);
        if (!image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "kt9-icon-export: cannot write %s\n", qPrintable(dir));
            return 1;
        }
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "kt9-icon-export: no square image in %s (%s)\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
