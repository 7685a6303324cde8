#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("Zelmora");
    w.resize(679, 504);
    w.show();
    return app.exec();
}
