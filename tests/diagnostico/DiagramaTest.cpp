#include "diagnostico/qt/DiagramaSenales.h"

#include "diagnostico/Hora.h"
#include "link/Ordenes.h"

#include <QApplication>
#include <QPaintEvent>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plcmon::diagnostico {
namespace {

TEST(Diagrama, RowsAreLabelledWithNameAndPlcBit) {
    const char* bits[13] = {"000.00", "000.01", "000.02", "000.03", "000.04", "000.05", "000.06",
                            "100.00", "100.01", "100.02", "100.03", "100.04", "100.05"};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(TDiagramaSenales::Etiqueta(i).toStdString(),
                  std::string(link::BitsES()[std::size_t(i)].nombre) + " " + bits[i]);
    }
}

TEST(Diagrama, WindowIsClampedAndZoomsByWheelAndKeys) {
    TDiagramaSenales d;
    EXPECT_EQ(d.Ventana(), 20000u);
    QSignalSpy cambios(&d, &TDiagramaSenales::VentanaCambiada);
    d.SetVentana(1);
    EXPECT_EQ(d.Ventana(), 2000u);
    d.SetVentana(100000000);
    EXPECT_EQ(d.Ventana(), 600000u);
    EXPECT_EQ(cambios.count(), 2);
    d.SetVentana(20000);
    const struct {
        int tecla;
        std::uint32_t ventana;
    } teclas[] = {{Qt::Key_Plus, 10000}, {Qt::Key_Plus, 5000},  {Qt::Key_Plus, 2000},
                  {Qt::Key_Plus, 2000},  {Qt::Key_Minus, 5000}, {Qt::Key_Minus, 10000}};
    for (const auto& t : teclas) {
        QTest::keyClick(&d, Qt::Key(t.tecla));
        EXPECT_EQ(d.Ventana(), t.ventana);
    }
    d.resize(600, 400);
    auto rueda = [&](int delta) {
        QWheelEvent e(QPointF(300, 200), QPointF(300, 200), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&d, &e);
    };
    rueda(-120);
    EXPECT_EQ(d.Ventana(), 20000u);
    rueda(-240);
    EXPECT_EQ(d.Ventana(), 60000u);
    d.SetVentana(45000); // between levels
    rueda(-120);
    EXPECT_EQ(d.Ventana(), 60000u);
    for (int i = 0; i < 10; ++i) {
        rueda(-120);
    }
    EXPECT_EQ(d.Ventana(), 600000u);
}

// Marcha on for the last 10 s of a 20 s window; polls failing for the last 2 s.
void Llenar(TDiagramaSenales& d, std::uint32_t base) {
    link::TImagenES apagado, marcha;
    marcha.EntradaMarcha = true;
    marcha.SalidaVenturi = true;
    d.Anadir(base, apagado, true);
    d.Anadir(base + 10000, marcha, true);
    d.Anadir(base + 18000, marcha, false);
    d.SetAhora(base + 20000);
}

TEST(Diagrama, TheCursorReadsTheValuesUnderIt) {
    TDiagramaSenales d;
    d.resize(800, 420);
    const std::uint32_t base = 0xFFFFD000u; // across the tick's wrap
    Llenar(d, base);
    // The plot's x of a time: from its left and right edges, found through
    // the read-out itself.
    int izquierda = 0;
    while (!d.LecturaEn(izquierda).valida && izquierda < 800) {
        ++izquierda;
    }
    ASSERT_LT(izquierda, 400);
    EXPECT_FALSE(d.LecturaEn(izquierda - 1).valida);
    const int derecha = 800 - 6;
    auto x = [&](double atras) { return derecha - int((derecha - izquierda) * atras / 20000.0); };
    const struct {
        double atras;
        bool marcha, venturi, sondeando;
    } casos[] = {{15000, false, false, true}, {5000, true, true, true}, {1000, true, true, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.atras);
        const auto l = d.LecturaEn(x(c.atras));
        ASSERT_TRUE(l.valida);
        EXPECT_NEAR(double(l.atras), c.atras, 60.0);
        EXPECT_EQ(l.imagen.EntradaMarcha, c.marcha);
        EXPECT_EQ(l.imagen.SalidaVenturi, c.venturi);
        EXPECT_FALSE(l.imagen.EntradaParo);
        EXPECT_EQ(l.sondeando, c.sondeando);
    }
    // Moving the mouse there shows the same read-out.
    d.show();
    QTest::mouseMove(&d, QPoint(x(5000), 200));
    const QString texto = d.TextoCursor();
    EXPECT_TRUE(texto.contains(QStringLiteral("EntradaMarcha 000.00: 1"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("EntradaParo 000.01: 0"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("SalidaVenturi 100.05: 1"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("t = -5.0"))) << texto.toStdString();
}

// Records the parts of a widget that get repainted.
struct TPintadas : QObject {
    QRegion region;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(e)->region();
        }
        return QObject::eventFilter(o, e);
    }
};

// With the mouse held still the traces scroll under the cursor: its read-out
// beside the labels and its time are repainted with what lies under it now.
TEST(Diagrama, AStillCursorReadsWhatScrollsUnderIt) {
    TDiagramaSenales d;
    d.resize(800, 420);
    link::TImagenES alta;
    alta.EntradaMarcha = true;
    d.Anadir(0, {}, true);
    d.Anadir(10000, alta, true);
    const std::int64_t epoca = 1'700'000'000'000; // the time of day of tick 20000
    d.SetAhora(20000, epoca);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const int x = 800 - 6 - 200; // some 5 s before the right edge
    QTest::mouseMove(&d, QPoint(x, 200));
    QApplication::processEvents();
    const auto antes = d.LecturaEn(x);
    ASSERT_TRUE(antes.valida);
    ASSERT_TRUE(antes.imagen.EntradaMarcha);
    const QString textoAntes = d.TextoCursor();
    EXPECT_TRUE(textoAntes.contains(QString::fromStdString(HoraDelDia(epoca - antes.atras))))
        << textoAntes.toStdString();

    TPintadas pintadas;
    d.installEventFilter(&pintadas);
    // A new low level comes under the still cursor as time passes.
    d.Anadir(20001, {}, true);
    d.SetAhora(27000, epoca + 7000);
    QApplication::processEvents();
    const auto despues = d.LecturaEn(x);
    ASSERT_TRUE(despues.valida);
    EXPECT_FALSE(despues.imagen.EntradaMarcha);
    const QString textoDespues = d.TextoCursor();
    EXPECT_TRUE(textoDespues.contains(QStringLiteral("EntradaMarcha 000.00: 0")))
        << textoDespues.toStdString();
    EXPECT_TRUE(textoDespues.contains(QString::fromStdString(HoraDelDia(epoca + 7000 - despues.atras))));
    // The read-out lives beside the labels, left of the plot: it was repainted.
    EXPECT_TRUE(pintadas.region.contains(QPoint(8, 200))) << "the labels' read-out was left as it was";
    d.removeEventFilter(&pintadas);
}

// The trace colour's share of a column of the picture, between two heights.
int Pintados(const QImage& img, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        const QColor c = img.pixelColor(x, y);
        if (c.blue() > 150 && c.red() < 100) {
            ++n;
        }
    }
    return n;
}

TEST(Diagrama, DrawsHighAndLowAtAnySizeAndScale) {
    for (const qreal escala : {1.0, 2.0}) {
        for (const QSize tamano : {QSize(800, 420), QSize(420, 300), QSize(1600, 900)}) {
            SCOPED_TRACE(::testing::Message() << tamano.width() << "x" << tamano.height() << " @" << escala);
            TDiagramaSenales d;
            d.resize(tamano);
            Llenar(d, 1000);
            QImage img(tamano * escala, QImage::Format_ARGB32);
            img.setDevicePixelRatio(escala);
            d.render(&img);
            // EntradaMarcha's row: low in the older half, high in the newer.
            int izquierda = 0;
            while (!d.LecturaEn(izquierda).valida) {
                ++izquierda;
            }
            const int derecha = tamano.width() - 6;
            const int viejo = izquierda + (derecha - izquierda) / 4;
            const int nuevo = derecha - (derecha - izquierda) / 4;
            // Find the row: the band where the newer half has the input colour.
            int alto = -1;
            for (int y = 0; y < tamano.height(); ++y) {
                if (Pintados(img, int(nuevo * escala), int(y * escala), int((y + 1) * escala)) > 0) {
                    alto = y;
                    break;
                }
            }
            ASSERT_GE(alto, 0) << "no input trace drawn";
            // The high line of the newer half lies above the low line of the older half.
            int yViejo = -1;
            for (int y = alto; y < tamano.height(); ++y) {
                if (Pintados(img, int(viejo * escala), int(y * escala), int((y + 1) * escala)) > 0) {
                    yViejo = y;
                    break;
                }
            }
            ASSERT_GT(yViejo, alto) << "the older half is not drawn low";
            EXPECT_LE(yViejo - alto, 3 * QFontMetrics(d.font()).height());
        }
    }
}

TEST(Diagrama, ThePollRowShowsWhenPollsFail) {
    TDiagramaSenales d;
    d.resize(800, 420);
    Llenar(d, 1000); // failing for the last 2 s of 20
    QImage img(d.size(), QImage::Format_ARGB32);
    d.render(&img);
    int izquierda = 0;
    while (!d.LecturaEn(izquierda).valida) {
        ++izquierda;
    }
    const int derecha = 800 - 6;
    const int bien = derecha - (derecha - izquierda) / 2; // 10 s ago
    const int mal = derecha - (derecha - izquierda) / 20; // 1 s ago
    auto fila = [&](int x, auto color) {
        for (int y = 0; y < img.height(); ++y) {
            if (color(img.pixelColor(x, y))) {
                return y;
            }
        }
        return -1;
    };
    const int verde = fila(bien, [](QColor c) { return c.green() > 120 && c.red() < 80 && c.blue() < 120; });
    const int rojo = fila(mal, [](QColor c) { return c.red() > 180 && c.green() < 90; });
    ASSERT_GE(verde, 0);
    ASSERT_GE(rojo, 0);
    EXPECT_NEAR(verde, rojo, 2); // the same row, green then red
    EXPECT_EQ(fila(mal, [](QColor c) { return c.green() > 120 && c.red() < 80 && c.blue() < 120; }), -1);
}

TEST(Diagrama, OnlyTheLongestWindowIsKept) {
    TDiagramaSenales d;
    d.resize(600, 400);
    link::TImagenES a, b;
    b.SalidaCinta = true;
    // An hour of a signal that changes at 50 Hz.
    for (std::uint32_t t = 0; t < 3600u * 1000u; t += 20) {
        d.Anadir(t, (t / 20) % 2 ? a : b, true);
    }
    d.SetVentana(TDiagramaSenales::kVentanaMaxima);
    // The left edge still reads what held there.
    int izquierda = 0;
    while (!d.LecturaEn(izquierda).valida && izquierda < 600) {
        ++izquierda;
    }
    EXPECT_LT(izquierda, 300);
    EXPECT_LE(d.Cambios(), (TDiagramaSenales::kVentanaMaxima + 1000) / 20 + 2);
    EXPECT_GE(d.Cambios(), TDiagramaSenales::kVentanaMaxima / 20);
}

} // namespace
} // namespace plcmon::diagnostico
