// Draws plcmon's pictures: the station background, the five sprites, the
// program icon, the diskette glyph and the cylinder picture of the credits box.
//
// Everything that the animation relies on is drawn pixel by pixel (no
// antialiasing), so outlines are one clean pixel wide and the sprites' margins
// are exactly the background's field colour. Only the cylinder picture is a
// shaded grey-scale drawing.
//
// Usage: QT_QPA_PLATFORM=offscreen drawassets [output-dir]

#include "Pictures.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <string>

namespace {

using namespace drawassets;

// Stores a picture in palette form with exactly the colours it uses.
QImage paletted(const QImage& img) {
    QSet<QRgb> seen;
    QList<QRgb> table;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y) | 0xFF000000;
            if (!seen.contains(c)) {
                seen.insert(c);
                table.append(c);
            }
        }
    }
    if (table.size() > 256) {
        return img;
    }
    return img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

bool save(const QImage& img, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "drawassets: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

bool loadFonts() {
    const QStringList files{"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
                            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};
    for (const QString& f : files) {
        if (QFontDatabase::addApplicationFont(f) < 0) {
            std::fprintf(stderr, "drawassets: font %s missing (Debian package fonts-liberation2)\n",
                         qPrintable(f));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    if (!loadFonts()) {
        return 1;
    }
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(PLCMON_ASSETS_DIR));
    if (!dir.exists()) {
        std::fprintf(stderr, "drawassets: no directory %s\n", qPrintable(dir.path()));
        return 1;
    }
    bool ok = true;
    ok = save(paletted(drawFondo()), dir, "fondo.png") && ok;
    ok = save(paletted(drawPieza()), dir, "pieza.png") && ok;
    ok = save(paletted(drawEmpujador()), dir, "empujador.png") && ok;
    ok = save(paletted(drawEmpujadorPieza()), dir, "empujador_pieza.png") && ok;
    ok = save(paletted(drawVentosa(false)), dir, "ventosa.png") && ok;
    ok = save(paletted(drawVentosa(true)), dir, "ventosa_pieza.png") && ok;
    ok = save(drawIcono(), dir, "icono.png") && ok;
    ok = save(paletted(drawDisquete()), dir, "disquete.png") && ok;
    ok = save(drawCilindro(), dir, "cilindro.png") && ok;
    // Launchers' icons; the 32-pixel one is icono.png itself.
    for (int n : {16, 24, 48, 64, 128, 256}) {
        const QString carpeta = QStringLiteral("hicolor/%1x%1").arg(n);
        if (!dir.mkpath(carpeta)) {
            std::fprintf(stderr, "drawassets: cannot make %s\n", qPrintable(dir.filePath(carpeta)));
            ok = false;
            continue;
        }
        const std::string nombre = (carpeta + QStringLiteral("/plcmon.png")).toStdString();
        ok = save(drawIconoEscalado(n), dir, nombre.c_str()) && ok;
    }
    return ok ? 0 : 1;
}
