/*
 * Drives the main window's menus over a fake serial driver and checks which entries are enabled,
 * which messages appear and what is written to the line. The tests trigger the menu actions
 * directly, and EsperarMenu compares the result with one of two tables, kDesconectado or
 * kConectado. The driver answers what a test scripts with OnWrite, so with no answer scripted the
 * PLC is silent and commands that wait end in "Timeout". Polling takes three steps in order:
 * conectar1, Comunicar1, then Ticks. Messages are gathered in mensajes, except where
 * SetPresentador(nullptr) brings real boxes.
 */
#include "Entorno.h"
#include "diagnostico/qt/VentanaDiagnostico.h"

#include "link/Trama.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

namespace plcmon::shell::test {
namespace {

struct Entrada {
    const char* nombre;
    const char* texto;
};

// Entries whose enabled state the connection changes.
const char* const kEstado[] = {"conectar1",    "Desconectar1", "Configurar1", "Automata1", "Inicializa1",
                               "ModoMonitor1", "Modoprogram1", "ModoRun1",    "Comunicar1"};

// Menus are looked for first: a submenu such as ModoMonitor1 is enabled and disabled through its
// menuAction(), which does not carry the menu's object name. Gives null when neither a menu nor an
// action has the name.
QAction* Accion(TForm1& f, const char* nombre) {
    if (auto* m = f.findChild<QMenu*>(QLatin1String(nombre))) {
        return m->menuAction();
    }
    return f.findChild<QAction*>(QLatin1String(nombre));
}

// Takes habilitadas by position, so it needs one value for each name in kEstado, in the same
// order. The ASSERT leaves only this helper; the calling test goes on after it.
void EsperarMenu(TForm1& f, const std::vector<bool>& habilitadas) {
    for (std::size_t i = 0; i < std::size(kEstado); ++i) {
        SCOPED_TRACE(kEstado[i]);
        QAction* a = Accion(f, kEstado[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), habilitadas[i]);
    }
}

// Both tables follow the order of kEstado. Index 5, ModoMonitor1, goes from false to true on
// connecting, while index 8, Comunicar1, is true in both: it lives inside that submenu, so
// disabling the submenu is enough to keep it out of reach.
const std::vector<bool> kDesconectado = {true, false, true, false, false, false, false, false, true};
const std::vector<bool> kConectado = {false, true, false, true, true, true, true, true, true};

TEST_F(Ventana, MenuTreeAtStart) {
    QStringList arriba;
    for (QAction* a : form1->menuBar()->actions()) {
        arriba << a->text();
    }
    EXPECT_EQ(arriba,
              (QStringList{"&Fichero", "&Comunicaciones", QString::fromUtf8("Autómata"), "&Informacion"}));
    // Besides gathering the texts, with "-" for a separator, each call checks that the menu's
    // entries start unchecked and without a shortcut.
    auto textos = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions()) {
            t << (a->isSeparator() ? QStringLiteral("-") : a->text());
            EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        }
        return t;
    };
    EXPECT_EQ(textos(form1->Fichero1()), (QStringList{"&Salir"}));
    EXPECT_EQ(textos(form1->Comunicaciones1()),
              (QStringList{"Conectar", "Desconectar", "-", "Configurar", "&Puertos serie..."}));
    EXPECT_EQ(textos(form1->Automata1()),
              (QStringList{"Inicializa", "Modo Monitor", "Modo program", "-", "Modo Run"}));
    EXPECT_EQ(textos(form1->ModoMonitor1()), (QStringList{"Comunicar"}));
    EXPECT_EQ(textos(form1->Informacion1()), (QStringList{"Mostrar Datos", "-", "Autores", "Finalidad",
                                                          QString::fromUtf8("&Diagnóstico de la línea...")}));
    EsperarMenu(*form1, kDesconectado);
}

// The diagnostics window stands beside the main one, not modal, and reads
// the link's events; shown again it is the same window.
TEST_F(Ventana, DiagnosticoOpensANonModalWindowThatFollowsTheLink) {
    form1->show();
    form1->Diagnostico1()->trigger();
    diagnostico::TVentanaDiagnostico* v = form1->Diagnostico();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->isWindow());
    EXPECT_EQ(v->windowModality(), Qt::NonModal);
    EXPECT_EQ(v->windowTitle(), QString::fromUtf8("Diagnóstico de la línea"));

    // A good poll needs an answer to both reads, RR00 and RR01. Given without a fourth argument,
    // these answers serve all three ticks below.
    driver.OnWrite(link::FormarTrama("@00RR00000001"), "@00RR0080254F*\r", 2);
    driver.OnWrite(link::FormarTrama("@00RR01000001"), "@00RR00003043*\r", 2);
    form1->conectar1()->trigger();
    form1->Comunicar1()->trigger();
    Ticks(3);
    // Three ticks make exactly three good polls; the commands sent before them are not counted.
    EXPECT_EQ(v->Modelo().Resumen(driver.Now()).sondeosCorrectos, 3U);

    // Closing has to hide the window, not delete it: v is compared and used again below.
    v->close();
    form1->Diagnostico1()->trigger();
    EXPECT_EQ(form1->Diagnostico(), v);
    EXPECT_TRUE(v->isVisible());
}

TEST_F(Ventana, ConnectingAndDisconnectingMoveTheMenuBetweenItsStates) {
    form1->conectar1()->trigger();
    EXPECT_TRUE(puesto->Com().Conectado());
    EsperarMenu(*form1, kConectado);
    form1->Desconectar1()->trigger();
    EXPECT_FALSE(puesto->Com().Conectado());
    EsperarMenu(*form1, kDesconectado);
    // The form is not shown in this test, so isVisible() would be false for any child;
    // isVisibleTo() asks whether the switch would show along with the form.
    EXPECT_TRUE(form1->BSciclo()->isVisibleTo(form1.get()));
    EXPECT_TRUE(mensajes.isEmpty());
}

TEST_F(Ventana, FailedConnectShowsTheMessageAndLeavesTheMenu) {
    struct Caso {
        int resultado;
        const char* mensaje;
    };
    // Two codes have a message that tells the cause; the bare -5 gets the general one.
    const Caso casos[] = {{platform::IE_HARDWARE, "Puerto no disponible"},
                          {platform::IE_OPEN, "El puerto ya está abierto"},
                          {-5, "No se pudo abrir el puerto"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensaje);
        // The whole list is compared below, so a message left from the previous case would fail
        // this one. It also proves that one failure gives one message.
        mensajes.clear();
        driver.SetOpenResult(c.resultado);
        form1->conectar1()->trigger();
        EXPECT_EQ(mensajes, QStringList{QString::fromUtf8(c.mensaje)});
        EXPECT_FALSE(puesto->Com().Conectado());
        EsperarMenu(*form1, kDesconectado);
    }
}

TEST_F(Ventana, ComunicarStopsTheCycleAndDesconectarShowsTheSwitchWithoutRestartingIt) {
    // The form must be shown here, because the checks on BSciclo use isVisible().
    form1->show();
    // Clicking the switch starts the cycle, which runs while Timer2 is active.
    QTest::mouseClick(form1->BSciclo(), Qt::LeftButton);
    ASSERT_TRUE(form1->Timer2()->isActive());
    form1->conectar1()->trigger();
    EXPECT_TRUE(form1->Timer2()->isActive()); // connecting leaves the cycle alone
    form1->Comunicar1()->trigger();
    EXPECT_FALSE(form1->Timer2()->isActive());
    EXPECT_FALSE(form1->BSciclo()->isVisible());
    EXPECT_TRUE(form1->Sinoptico().Estado().Comunicando);
    form1->Desconectar1()->trigger();
    EXPECT_TRUE(form1->BSciclo()->isVisible());
    // The switch still reads on although Timer2 is stopped: disconnecting brings it back in the
    // position it was left in and does not start the cycle.
    EXPECT_TRUE(form1->BSciclo()->pOn());
    EXPECT_FALSE(form1->Timer2()->isActive());
    EXPECT_FALSE(form1->Sinoptico().Estado().Comunicando);
}

// Counts overlapping matches too, since the search resumes one character after the last find: "aa"
// is found twice in "aaa".
int Veces(const std::string& texto, const std::string& trozo) {
    int n = 0;
    for (auto p = texto.find(trozo); p != std::string::npos; p = texto.find(trozo, p + 1)) {
        ++n;
    }
    return n;
}

TEST_F(Ventana, OpeningModoMonitorSendsTheMonitorFrameEachTime) {
    form1->conectar1()->trigger();
    // The two digits before the asterisk are the XOR of the characters ahead of them. For
    // "@00SC02" the zeros of "00" cancel, '@' gives 0x40, 'S' with 'C' 0x10 and '0' with '2' 0x02:
    // 0x52 in all.
    driver.OnWrite("@00SC0252*\r", "@00SC0050*\r", 5);
    // Emitting aboutToShow stands for opening the submenu without a popup. The frame belongs to
    // the opening, so two openings send it twice, even with the mode already set.
    emit form1->ModoMonitor1()->aboutToShow();
    emit form1->ModoMonitor1()->aboutToShow();
    EXPECT_EQ(Veces(driver.Written(), "@00SC0252*\r"), 2);
    EXPECT_TRUE(mensajes.isEmpty());
}

TEST_F(Ventana, AFailureWhileTheMonitorSubmenuOpensLeavesComunicarWithinReach) {
    form1->Guardia().SetPresentador(nullptr); // real boxes
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    form1->conectar1()->trigger();
    // Open "Autómata" and go right into "Modo Monitor", as the keyboard does;
    // the silent PLC makes the submenu's own command fail while it opens.
    form1->Automata1()->popup(form1->mapToGlobal(QPoint(200, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1->Automata1()));
    form1->Automata1()->setActiveAction(form1->ModoMonitor1()->menuAction());
    // The Right key opens the submenu, and that opening sends the command the PLC leaves
    // unanswered.
    QTest::keyClick(form1->Automata1(), Qt::Key_Right);
    QTest::qWait(100);
    ASSERT_TRUE(form1->Guardia().CajaAbierta());
    EXPECT_EQ(form1->Guardia().Caja()->text(), QStringLiteral("Timeout"));
    // The submenu stays open and the box waits for the menu to close.
    ASSERT_TRUE(form1->ModoMonitor1()->isVisible());
    EXPECT_FALSE(form1->Guardia().Caja()->isVisible());
    form1->ModoMonitor1()->setActiveAction(form1->Comunicar1());
    // Return runs Comunicar and closes the menus, which is what lets the waiting box appear; hence
    // the wait on the event loop after it.
    QTest::keyClick(form1->ModoMonitor1(), Qt::Key_Return);
    EXPECT_TRUE(form1->Sinoptico().Estado().Comunicando);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form1->Guardia().Caja()->isVisible(); }, 2000));
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(form1->Guardia().CajaAbierta());
}

TEST_F(Ventana, SilentPlcTimesOutOnModesThatWaitButNotOnRunAndInitialize) {
    form1->conectar1()->trigger();
    form1->ModoRun1()->trigger();
    form1->Inicializa1()->trigger();
    // Both commands are written without waiting for an answer, so silence cannot make them fail.
    // The two checks that follow prove the frames did go out.
    EXPECT_TRUE(mensajes.isEmpty());
    EXPECT_NE(driver.Written().find("@**\r"), std::string::npos);
    EXPECT_NE(driver.Written().find("@00SC0353*\r"), std::string::npos);
    // This mode change waits for its answer, so the same silence now gives a message.
    form1->Modoprogram1()->trigger();
    EXPECT_EQ(mensajes, QStringList{"Timeout"});
}

TEST_F(Ventana, SilentPlcWhilePollingShowsOneBoxUntilAPollSucceeds) {
    form1->Guardia().SetPresentador(nullptr); // real boxes
    form1->conectar1()->trigger();
    form1->Comunicar1()->trigger();
    Ticks(3);
    QApplication::processEvents(); // the box shows once the failing event is over
    // CajasMostradas counts the boxes shown so far, not those open: it stays at 1 after the box is
    // closed.
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 1);
    ASSERT_TRUE(form1->Guardia().CajaAbierta());
    QMessageBox* caja = form1->Guardia().Caja();
    EXPECT_TRUE(caja->isVisible());
    EXPECT_EQ(caja->text(), QStringLiteral("Timeout"));
    EXPECT_EQ(caja->icon(), QMessageBox::Critical);
    EXPECT_EQ(caja->windowTitle(), QStringLiteral("plcmon"));
    caja->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_FALSE(form1->Guardia().CajaAbierta());
    Ticks(3); // the same failure again: no new box
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 1);

    // A good poll arms it again (after the time-outs the link checks the line first).
    driver.OnWrite(link::FormarTrama("@00RR00000002"), link::FormarTrama("@00RR0000000000"), 2, 1);
    driver.OnWrite(link::FormarTrama("@00RR00000001"), "@00RR00000040*\r", 2, 1);
    driver.OnWrite(link::FormarTrama("@00RR01000001"), "@00RR00000040*\r", 2, 1);
    // In the first tick the line check and both reads use up their single answers, which makes a
    // good poll. In the second nothing is left to answer, so the new failure shows box number 2.
    Ticks(1);
    Ticks(1);
    QApplication::processEvents();
    EXPECT_EQ(form1->Guardia().CajasMostradas(), 2);
    form1->Guardia().Caja()->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
}

} // namespace
} // namespace plcmon::shell::test

namespace plcmon::shell::test {
namespace {

const QString kTitulo = QStringLiteral("MONITORIZACION DE PROCESOS INDUSTRIALES");

// The picture holds the last good poll while polls fail: the title says the
// picture is old, and is itself again at the first good poll.
TEST_F(Ventana, WhilePollsFailTheTitleSaysSo) {
    driver.OnWrite(link::FormarTrama("@00RR00000001"), "@00RR00000040*\r", 2, 1);
    driver.OnWrite(link::FormarTrama("@00RR01000001"), "@00RR00000040*\r", 2, 1);
    form1->conectar1()->trigger();
    form1->Comunicar1()->trigger();
    // The answers above serve once each, so this tick is good and the two after it fail.
    Ticks(1);
    EXPECT_EQ(form1->windowTitle(), kTitulo);
    Ticks(2); // the PLC fell silent
    EXPECT_TRUE(form1->windowTitle().startsWith(kTitulo + QStringLiteral(" — ")))
        << form1->windowTitle().toStdString();
    EXPECT_TRUE(form1->windowTitle().contains(QString::fromUtf8("sin respuesta del autómata")));
    // After the time-outs the link checks the line before it polls again.
    driver.OnWrite(link::FormarTrama("@00RR00000002"), link::FormarTrama("@00RR0000000000"), 2, 1);
    driver.OnWrite(link::FormarTrama("@00RR00000001"), "@00RR00000040*\r", 2, 1);
    driver.OnWrite(link::FormarTrama("@00RR01000001"), "@00RR00000040*\r", 2, 1);
    Ticks(1);
    EXPECT_EQ(form1->windowTitle(), kTitulo);
    // With the answers used up this poll fails again, so the title is marked when Desconectar1
    // comes and disconnecting has something to restore.
    Ticks(1);
    form1->Desconectar1()->trigger();
    EXPECT_EQ(form1->windowTitle(), kTitulo) << "no polling, nothing failing";
}

// The failure that makes someone open the diagnostics came before the window
// existed: it is there when it opens.
TEST_F(Ventana, TheDiagnosticsShowWhatCameBeforeTheyOpened) {
    form1->conectar1()->trigger();
    form1->Comunicar1()->trigger();
    Ticks(2); // a silent PLC
    // The window is created on first use; until then Diagnostico() is null, so the failures above
    // must have been kept elsewhere.
    ASSERT_EQ(form1->Diagnostico(), nullptr);
    form1->show();
    form1->Diagnostico1()->trigger();
    diagnostico::TVentanaDiagnostico* v = form1->Diagnostico();
    ASSERT_NE(v, nullptr);
    v->Refrescar();
    // The table and the label are found by object name, so renaming either in the window breaks
    // this test. Column 3 of the table holds the text searched for "Timeout".
    const auto* tabla = v->findChild<QTreeView*>(QStringLiteral("trafico"));
    ASSERT_NE(tabla, nullptr);
    QStringList textos;
    for (int i = 0; i < tabla->model()->rowCount(); ++i) {
        textos << tabla->model()->index(i, 3).data().toString();
    }
    EXPECT_TRUE(textos.filter(QStringLiteral("Timeout")).size() >= 1)
        << textos.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(v->findChild<QLabel*>(QStringLiteral("fallidos"))->text(), QStringLiteral("0"));
}

} // namespace
} // namespace plcmon::shell::test
