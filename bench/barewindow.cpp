// The baseline of the program-level figures: a bare Qt Widgets window of the
// main window's size. Prints "painted" once it has drawn itself, then idles.
#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_painted) {
            m_painted = true;
            std::printf("painted\n");
            std::fflush(stdout);
        }
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(1000, 606);
    window.show();
    return QApplication::exec();
}
