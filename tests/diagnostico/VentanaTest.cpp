/*
 * Drives the diagnostics window with made-up link events and a clock set by hand, then reads its
 * labels, buttons, traffic list and saved recordings as a user would see them. Events enter
 * through the window object itself, which passes them by its stream to the model. A shown list
 * catches up when the test calls Refrescar, when the window is shown or when the pause is lifted,
 * so most checks come after one of these. Event times are given in ticks and need not match the
 * clock, but figures such as "desde" compare the two. Expected row counts and times follow from
 * the events each helper call sends.
 */
#include "VentanaPrueba.h"
#include "diagnostico/qt/DiagramaSenales.h"

#include "diagnostico/Vcd.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace plcmon::diagnostico {
namespace {

using link::FinRespuesta;
using link::RegistroTraza;
using link::Sentido;

// Sends one whole poll: the command at ms, its reply 8 ms later and the end of the poll at ms + 9.
// A good poll adds two rows to the traffic list and a failed one three, because Fallo adds its own
// row while FinSondeo adds none. The row counts and times expected below rest on these figures.
void Sondeo(link::IEventos& s, std::uint32_t ms, bool correcto) {
    s.Registrar({ms, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    s.Registrar({ms + 8, Sentido::Leido, "@00RR0000000141*", FinRespuesta::Completa, 8});
    link::TImagenES imagen;
    imagen.EntradaMarcha = true;
    s.FinSondeo(ms + 9, correcto ? link::SondeoCorrecto(imagen) : link::SondeoFallido("Timeout", imagen));
    if (!correcto) {
        s.Fallo(ms + 9, "Timeout", "");
    }
}

// Ms since the epoch of today at hh:mm:ss local time.
std::int64_t ALas(int hh, int mm, int ss) {
    // Today's date comes from the system clock and only the time of day is replaced, so the result
    // falls on the current day in the machine's own time zone.
    std::time_t ahora = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&ahora, &t);
    t.tm_hour = hh;
    t.tm_min = mm;
    t.tm_sec = ss;
    // A negative value makes mktime work out whether summer time applies at that hour; keeping the
    // flag of the present moment could shift the result by an hour on a day when the clocks
    // change.
    t.tm_isdst = -1;
    return std::int64_t(std::mktime(&t)) * 1000;
}

// The window's events at a known time of day: tick 0 is 10:42:00.000.
void Hora1042(TVentanaDiagnostico& v) {
    const std::int64_t base = ALas(10, 42, 0);
    // Replaces the conversion installed when the model was built, which depends on the time of the
    // run. With a fixed base the texts are exact: tick 909 reads 10:42:00.909. Call it before the
    // events whose times are checked.
    v.Modelo().SetEpoca([base](std::uint32_t ms) { return base + ms; });
}

// The label must exist under this object name, since the result of findChild is used without a
// check.
QString Cifra(const TVentanaDiagnostico& v, const char* nombre) {
    return v.findChild<QLabel*>(QLatin1String(nombre))->text();
}

QPushButton* Boton(const TVentanaDiagnostico& v, const QString& texto) {
    for (QPushButton* b : v.findChildren<QPushButton*>()) {
        // text() returns a copy, so taking out the "&" that marks the keyboard shortcut leaves the
        // button itself unchanged. Without a match the result is null, and the callers that click
        // at once rely on the button being there.
        if (b->text().remove(QLatin1Char('&')) == texto) {
            return b;
        }
    }
    return nullptr;
}

TEST(VentanaDiagnostico, TitleTabsAndButtons) {
    platform::ManualClock reloj(1000);
    TVentanaPrueba v(reloj);
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Diagnóstico de la línea"));
    EXPECT_TRUE(v.isWindow());
    EXPECT_FALSE(v.isModal());
    const auto* pestanas = v.findChild<QTabWidget*>();
    ASSERT_NE(pestanas, nullptr);
    ASSERT_EQ(pestanas->count(), 3);
    EXPECT_EQ(pestanas->tabText(0).remove(QLatin1Char('&')), QStringLiteral("Tráfico"));
    EXPECT_EQ(pestanas->tabText(1).remove(QLatin1Char('&')), QStringLiteral("Estadísticas"));
    EXPECT_EQ(pestanas->tabText(2).remove(QLatin1Char('&')), QStringLiteral("Señales"));
    for (const char* b : {"Grabar", "Guardar...", "Pausa", "Borrar", "Copiar"}) {
        EXPECT_NE(Boton(v, QString::fromUtf8(b)), nullptr) << b;
    }
}

TEST(VentanaDiagnostico, WhatCameBeforeItOpenedIsShownAndAHiddenWindowsTimerStands) {
    platform::ManualClock reloj(1000);
    TVentanaPrueba v(reloj);
    // The failure that makes someone open the window came before it opened.
    Sondeo(v, 1000, true);
    Sondeo(v, 1020, false);
    EXPECT_EQ(v.Modelo().Trafico().Tamano(), 5u);
    // Counts running timers at any depth below the window, so the zero expected while it is hidden
    // covers those of its child widgets too.
    const auto temporizadores = [&v] {
        int activos = 0;
        for (const QTimer* t : v.findChildren<QTimer*>()) {
            activos += t->isActive() ? 1 : 0;
        }
        return activos;
    };
    EXPECT_EQ(temporizadores(), 0);
    v.show();
    EXPECT_GT(temporizadores(), 0) << "a shown window refreshes";
    const auto* tabla = v.findChild<QTreeView*>(QStringLiteral("trafico"));
    ASSERT_EQ(tabla->model()->rowCount(), 5);
    // The good poll fills rows 0 and 1, the failed one rows 2 to 4, with its failure last.
    EXPECT_EQ(tabla->model()->index(4, 3).data().toString(), QStringLiteral("Timeout"));
    EXPECT_EQ(Cifra(v, "correctos"), QStringLiteral("1"));
    EXPECT_EQ(Cifra(v, "fallidos"), QStringLiteral("1"));
    v.hide();
    // The model goes on taking events while the window is hidden: 5 + 2 = 7. The list must then
    // show them on the next show(), with no call to Refrescar.
    Sondeo(v, 1200, true);
    EXPECT_EQ(v.Modelo().Trafico().Tamano(), 7u);
    // No refresh runs while hidden.
    EXPECT_EQ(temporizadores(), 0);
    v.show();
    EXPECT_EQ(tabla->model()->rowCount(), 7);
}

TEST(VentanaDiagnostico, TrafficAndFiguresShowWhatTheLinkReported) {
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    Hora1042(v);
    v.show();
    v.Conexion(0, true, {"COM2", 9600, 7, 2, link::AjustesLinea::Paridad::Par, "/dev/ttyS1"});
    for (std::uint32_t i = 0; i < 10; ++i) {
        Sondeo(v, 100 * i, i != 4);
    }
    reloj.Set(1000);
    v.Refrescar();
    const auto* tabla = v.findChild<QTreeView*>(QStringLiteral("trafico"));
    const QAbstractItemModel* m = tabla->model();
    // Ten polls give 20 frames and the failure of poll 4 one more row; the connection adds none.
    // Polls 0 to 3 fill rows 0 to 7, so poll 4 has its command in row 8, its reply in 9 and its
    // failure in 10.
    ASSERT_EQ(m->rowCount(), 21);
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("10:42:00.000"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("->"));
    EXPECT_EQ(m->index(0, 3).data().toString(), QStringLiteral("@00RR0000000141*<CR>"));
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("10:42:00.008"));
    EXPECT_EQ(m->index(1, 2).data().toString(), QStringLiteral("8 ms"));
    // The failure, in red, with the error box's words.
    const QModelIndex fallo = m->index(10, 3);
    EXPECT_EQ(fallo.data().toString(), QStringLiteral("Timeout"));
    EXPECT_EQ(fallo.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(m->index(9, 3).data(Qt::ForegroundRole).isValid());

    EXPECT_EQ(Cifra(v, "correctos"), QStringLiteral("9"));
    EXPECT_EQ(Cifra(v, "fallidos"), QStringLiteral("1"));
    EXPECT_TRUE(Cifra(v, "vuelta").startsWith(QStringLiteral("8 / 8 / 8 / 8 ms")))
        << Cifra(v, "vuelta").toStdString();
    // Good polls a second; the failed one apart.
    EXPECT_EQ(Cifra(v, "ritmo"), QStringLiteral("9.0 (fallidos: 1.0)"));
    // The last poll started at 900 and ended at 909, and the clock stands at 1000: 91 ms.
    EXPECT_EQ(Cifra(v, "desde"), QStringLiteral("91 ms"));
    EXPECT_EQ(Cifra(v, "ultimo"), QStringLiteral("10:42:00.909"));
    EXPECT_EQ(Cifra(v, "tardias"), QStringLiteral("ninguna"));
    // The 11 bits are one start bit, 7 of data, one of parity and 2 of stop.
    EXPECT_EQ(Cifra(v, "linea"),
              QStringLiteral("COM2 (/dev/ttyS1), 9600 baudios, 7 bits de datos, paridad par, 2 "
                             "de stop (11 bits por carácter), abierta"));
    EXPECT_EQ(Cifra(v, "fallos"), QStringLiteral("1 × Timeout"));

    // Counted from the poll that ended at 909, these steps check the change of units: 12345 ms
    // reads as 12.3 s, and 307000 ms as 5 min 07 s.
    reloj.Set(909 + 12345);
    v.Refrescar();
    EXPECT_EQ(Cifra(v, "desde"), QStringLiteral("12.3 s"));
    reloj.Set(909 + 307000);
    v.Refrescar();
    EXPECT_EQ(Cifra(v, "desde"), QStringLiteral("5 min 07 s"));

    // The diagram got the polls.
    const auto l = v.Diagrama()->LecturaEn(v.Diagrama()->width() - 7);
    EXPECT_TRUE(l.valida);
    EXPECT_TRUE(l.imagen.EntradaMarcha);

    // Copy takes every line when none is selected.
    Boton(v, QStringLiteral("Copiar"))->click();
    const QString copiado = QApplication::clipboard()->text();
    // Every row ends in a newline, the last one included. Columns are parted by tabs, and a
    // command has no round trip, which leaves two tabs together after the arrow.
    EXPECT_EQ(copiado.count(QLatin1Char('\n')), 21);
    EXPECT_TRUE(copiado.startsWith(QStringLiteral("10:42:00.000\t->\t\t@00RR0000000141*<CR>\n")))
        << copiado.toStdString();

    Boton(v, QStringLiteral("Borrar"))->click();
    EXPECT_EQ(m->rowCount(), 0);
    Sondeo(v, 2000, true);
    v.Refrescar();
    EXPECT_EQ(m->rowCount(), 2); // only what came after
    // Borrar empties the list but not the figures: the 9 good polls from before still count, and
    // the new one makes 10.
    EXPECT_EQ(Cifra(v, "correctos"), QStringLiteral("10"));
}

// A late PLC reads differently from a silent one, and an outage is one row
// with its count and its last time, also after the window showed it.
TEST(VentanaDiagnostico, ALatePlcAndAnOutageAsAPersonReadsThem) {
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    Hora1042(v);
    v.show();
    Sondeo(v, 0, true);
    // One command is answered twice over: the read gives up after 300 ms, and the reply turns up
    // 412 ms after the command, marked as thrown away. With the first poll's two rows that makes
    // six: the failure is row 4 and the late reply row 5. Neither wait may enter the round-trip
    // figures, which stay at 8 ms.
    v.Registrar({1000, Sentido::Escrito, "@00RR0000000141*\r", FinRespuesta::Completa, -1});
    v.Registrar({1300, Sentido::Leido, "", FinRespuesta::Timeout, 300});
    v.FinSondeo(1300, link::SondeoFallido("Timeout"));
    v.Fallo(1300, "Timeout", "");
    v.Registrar({1412, Sentido::Leido, "@00RR0000000141*", FinRespuesta::Descartada, 412});
    reloj.Set(1500);
    v.Refrescar();
    const QAbstractItemModel* m = v.findChild<QTreeView*>(QStringLiteral("trafico"))->model();
    ASSERT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->index(5, 3).data().toString(), QStringLiteral("@00RR0000000141* [descartada]"));
    EXPECT_EQ(m->index(5, 2).data().toString(), QStringLiteral("412 ms"));
    EXPECT_EQ(Cifra(v, "tardias"), QString::fromUtf8("1, la última a 412 ms, a las 10:42:01.412"));
    EXPECT_TRUE(Cifra(v, "vuelta").startsWith(QStringLiteral("8 / 8 / 8 / 8 ms"))) << "no 300 ms round trip";

    // These failures bring no frames and have the same text as the one at 1300, so they join its
    // row even though the late reply was listed in between. The row keeps its first time, 01.300,
    // and counts three, the last at 01.900.
    for (std::uint32_t t : {1600u, 1900u}) {
        v.FinSondeo(t, link::SondeoFallido("Timeout"));
        v.Fallo(t, "Timeout", "");
    }
    reloj.Set(2000);
    v.Refrescar();
    ASSERT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->index(4, 0).data().toString(), QStringLiteral("10:42:01.300"));
    EXPECT_EQ(m->index(4, 3).data().toString(),
              QString::fromUtf8("Timeout — 3 veces, la última a las 10:42:01.900"));
}

TEST(VentanaDiagnostico, PauseHoldsTheListAndFollowingStopsWhenScrolledUp) {
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    // The size is kept small so that 400 rows cannot fit and the scroll bar has a range to move
    // in.
    v.resize(700, 400);
    v.show();
    const auto* tabla = v.findChild<QTreeView*>(QStringLiteral("trafico"));
    QPushButton* pausa = Boton(v, QStringLiteral("Pausa"));
    for (std::uint32_t i = 0; i < 200; ++i) {
        Sondeo(v, 20 * i, true);
    }
    v.Refrescar();
    QScrollBar* barra = tabla->verticalScrollBar();
    EXPECT_EQ(barra->value(), barra->maximum()); // it follows the end
    pausa->setChecked(true);
    Sondeo(v, 5000, true);
    v.Refrescar();
    EXPECT_EQ(tabla->model()->rowCount(), 400);
    // Lifting the pause must itself bring in the two held rows, 400 to 402, as no Refrescar
    // follows.
    pausa->setChecked(false); // catches up at once
    EXPECT_EQ(tabla->model()->rowCount(), 402);
    barra->setValue(10); // the user scrolled up
    Sondeo(v, 5100, true);
    v.Refrescar();
    EXPECT_EQ(tabla->model()->rowCount(), 404);
    EXPECT_EQ(barra->value(), 10);
}

TEST(VentanaDiagnostico, AFloodShowsCutAndBounded) {
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    Hora1042(v);
    v.show();
    const std::string mebibyte(1 << 20, '\x07');
    for (std::uint32_t i = 0; i < 12000; ++i) {
        // Every thousandth record carries 1 MiB of BEL and the others 48 copies of one byte.
        // char(i) wraps round, so the list meets all byte values, control characters among them.
        v.Registrar({i, Sentido::Leido, i % 1000 == 0 ? mebibyte : std::string(48, char(i)),
                     FinRespuesta::Cortada, 3});
    }
    v.Refrescar();
    const QAbstractItemModel* m = v.findChild<QTreeView*>(QStringLiteral("trafico"))->model();
    // The test's model holds 5000 records, so of the 12000 sent the list keeps 7000 to 11999, and
    // row 4999 is the one at tick 11999.
    ASSERT_EQ(m->rowCount(), 5000);
    EXPECT_EQ(m->index(4999, 0).data().toString(), QStringLiteral("10:42:11.999"));
    // Whatever the bytes were, a cell must stay short and hold no raw control character, or a
    // single record could break or stall the list.
    for (int fila = 0; fila < m->rowCount(); ++fila) {
        const QString texto = m->index(fila, 3).data().toString();
        ASSERT_LT(texto.size(), 2000) << fila;
        for (QChar c : texto) {
            ASSERT_GE(c.unicode(), 32) << fila;
        }
    }
    // Record 11000 sits in row 4000, because the first one kept is 7000. It is one of the 1 MiB
    // records, so its text must be cut and say so.
    const QString grande = m->index(11000 - 7000, 3).data().toString();
    EXPECT_TRUE(grande.startsWith(QStringLiteral("<BEL><BEL>"))) << grande.left(40).toStdString();
    EXPECT_TRUE(grande.contains(QStringLiteral("bytes] [cortada]"))) << grande.right(60).toStdString();
}

TEST(VentanaDiagnostico, GrabarThenGuardarWritesTheRecording) {
    platform::ManualClock reloj(5000);
    TVentanaPrueba v(reloj);
    QPushButton* grabar = Boton(v, QStringLiteral("Grabar"));
    QPushButton* guardar = Boton(v, QStringLiteral("Guardar..."));
    EXPECT_FALSE(guardar->isEnabled());
    Sondeo(v, 4000, true); // before Grabar: not recorded
    grabar->click();
    EXPECT_TRUE(v.Grabando());
    EXPECT_TRUE(guardar->isEnabled());
    // Recording goes on with the window closed.
    Sondeo(v, 5100, true);
    Sondeo(v, 5300, false);
    reloj.Set(6000);
    // The process number in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("plcmon-ventana-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string ruta = (dir / "leccion.vcd").string();
    ASSERT_TRUE(v.Guardar(QString::fromStdString(ruta)));
    EXPECT_FALSE(v.Grabando());
    EXPECT_FALSE(grabar->isChecked());
    const TGrabacion g = LeerVcdArchivo(ruta);
    // Times in the file count from the click on Grabar at 5000. Guardar ends the recording at
    // 6000, giving 1000 ms, and the poll sent at 5100 ends at 5109, giving 109. There are three
    // changes for two polls, since cambios[0] comes before the first poll recorded.
    EXPECT_EQ(g.duracion, 1000u); // until Guardar ended it
    ASSERT_EQ(g.cambios.size(), 3u);
    EXPECT_EQ(g.cambios[1].ms, 109u);
    EXPECT_TRUE(g.cambios[1].imagen.EntradaMarcha);
    EXPECT_FALSE(g.cambios[2].correcto);
    // Guardar was given only the .vcd path; the .csv appears beside it under the same name.
    EXPECT_TRUE(std::filesystem::exists(dir / "leccion.csv"));
    // A place that cannot be written: said in the window, not thrown.
    EXPECT_FALSE(v.Guardar(QString::fromStdString((dir / "no" / "x.vcd").string())));
    EXPECT_TRUE(v.findChild<QLabel*>(QStringLiteral("aviso"))->text().contains(QStringLiteral("no")));
    std::filesystem::remove_all(dir);
}

TEST(VentanaDiagnostico, ComesBackWhereItWasLeft) {
    platform::ManualClock reloj(0);
    TVentanaPrueba v(reloj);
    v.show();
    v.setGeometry(150, 120, 640, 480);
    // Read back from the window instead of repeating the numbers above, so the comparison uses the
    // geometry it really took.
    const QRect donde = v.geometry();
    v.hide();
    v.setGeometry(0, 0, 300, 300); // a stray move while hidden is undone
    v.show();
    EXPECT_EQ(v.geometry(), donde);
}

} // namespace
} // namespace plcmon::diagnostico
