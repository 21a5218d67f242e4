#include "Entorno.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace plcmon::shell::test {
namespace {

struct Eleccion {
    const char* nombre;
    int rg1, rg2, rg3, rg4, combo; // -1: left as it is
    bool aceptar;
    // expected afterwards
    std::int16_t baudios, bitsDatos, bitsStop;
    serial::TParidadCom paridad;
    serial::TPuertoCom puerto;
    const char* mensaje; // "" when none
};

void PrintTo(const Eleccion& e, std::ostream* os) {
    *os << e.nombre;
}

class Configurar : public Ventana, public ::testing::WithParamInterface<Eleccion> {};

TEST_P(Configurar, WritesTheChosenSettingsAllOrNothing) {
    const Eleccion& e = GetParam();
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   if (e.rg1 >= 0)
                       form4->RG1->SetItemIndex(e.rg1);
                   if (e.rg2 >= 0)
                       form4->RG2->SetItemIndex(e.rg2);
                   if (e.rg3 >= 0)
                       form4->RG3->SetItemIndex(e.rg3);
                   if (e.rg4 >= 0)
                       form4->RG4->SetItemIndex(e.rg4);
                   if (e.combo >= 0)
                       form4->ComboBox1->setCurrentIndex(e.combo);
                   form4->CheckBox1->setChecked(true); // never read
                   (e.aceptar ? form4->BitBtn1 : form4->BitBtn2)->click();
               });
    EXPECT_EQ(puesto->Com().Baudios(), e.baudios);
    EXPECT_EQ(puesto->Com().BitsDatos(), e.bitsDatos);
    EXPECT_EQ(puesto->Com().BitsStop(), e.bitsStop);
    EXPECT_EQ(puesto->Com().Paridad(), e.paridad);
    EXPECT_EQ(puesto->Com().Puerto(), e.puerto);
    EXPECT_EQ(mensajes.join("|"), QString::fromUtf8(e.mensaje));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Configurar,
    ::testing::Values(
        Eleccion{"untouched", -1, -1, -1, -1, -1, true, 9600, 7, 2, serial::pcPar, serial::pcCOM2, ""},
        Eleccion{"all changed", 7, 1, 3, 0, 0, true, 19200, 8, 1, serial::pcImpar, serial::pcCOM1, ""},
        Eleccion{"cancelled", 7, 1, 3, 0, 0, false, 9600, 7, 2, serial::pcPar, serial::pcCOM2, ""},
        // Out of range: nothing at all is written, not even the speed.
        Eleccion{"one and a half stop bits", 3, 0, 3, 1, 3, true, 9600, 7, 2, serial::pcPar, serial::pcCOM2,
                 "Valor de BitsStop inválido"},
        Eleccion{"110 baud", 0, 0, 3, 0, 3, true, 9600, 7, 2, serial::pcPar, serial::pcCOM2,
                 "Valor de Baudios inválido"}),
    [](const auto& caso) {
        std::string n = caso.param.nombre;
        for (char& c : n) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return n;
    });

TEST_F(Ventana, CancelledChoicesAreShownAgainAndAppliedOnAccept) {
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   form4->RG1->SetItemIndex(7);
                   form4->BitBtn2->click();
               });
    EXPECT_EQ(puesto->Com().Baudios(), 9600);
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   EXPECT_EQ(form4->RG1->ItemIndex(), 7);
                   QTest::keyClick(form4.get(), Qt::Key_Escape); // Escape is "Cancelar"
               });
    EXPECT_EQ(puesto->Com().Baudios(), 9600);
    ConDialogo([&] { form1->Configurar1()->trigger(); }, [&] { form4->BitBtn1->click(); });
    EXPECT_EQ(puesto->Com().Baudios(), 19200);
}

TEST_F(Ventana, SettingsDialogLayout) {
    EXPECT_EQ(form4->windowTitle(), QStringLiteral("PROTOCOLO DE COMUNICACIONES"));
    EXPECT_EQ(form4->size(), QSize(427, 251));
    EXPECT_EQ(form4->RG1->geometry(), QRect(8, 16, 273, 73));
    EXPECT_EQ(form4->RG2->geometry(), QRect(8, 96, 97, 145));
    EXPECT_EQ(form4->RG3->geometry(), QRect(120, 112, 145, 49));
    EXPECT_EQ(form4->RG4->geometry(), QRect(288, 112, 129, 41));
    EXPECT_EQ(form4->ComboBox1->geometry(), QRect(272, 192, 121, 24));
    EXPECT_EQ(form4->ComboBox1->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(form4->ComboBox1->currentIndex(), -1);
    // Every reply's FCS is checked: the box says so, in its place, and cannot be unticked.
    EXPECT_EQ(form4->CheckBox1->geometry(), QRect(128, 192, 129, 25));
    EXPECT_EQ(form4->CheckBox1->text(), QStringLiteral("Comprobar FCS"));
    EXPECT_TRUE(form4->CheckBox1->isChecked());
    EXPECT_FALSE(form4->CheckBox1->isEnabled());
    EXPECT_EQ(form4->CheckBox1->toolTip(),
              QStringLiteral("Siempre activado: se comprueba el FCS de cada respuesta"));
    EXPECT_TRUE(form4->RG1->toolTip().isEmpty());
    EXPECT_EQ(form4->RG4->Boton(1)->text(), QStringLiteral("1,5"));
}

// Gives the dialog the keyboard (a window must be active for keys to reach it).
void Activar(QWidget* dialogo) {
    dialogo->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialogo));
}

struct Tecla {
    const char* nombre;
    const char* foco; // object name of the widget that has the focus
    bool cierra;      // the dialog ends
    int resultado;    // its result when it ends
};

void PrintTo(const Tecla& t, std::ostream* os) {
    *os << t.nombre;
}

class EnterEnConfigurar : public Ventana, public ::testing::WithParamInterface<Tecla> {};

// Enter clicks the button that has the focus; neither button is the default
// one, so Enter elsewhere does nothing.
TEST_P(EnterEnConfigurar, ClicksTheFocusedButtonOnly) {
    const Tecla& t = GetParam();
    bool cerrado = true;
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   Activar(form4.get());
                   form4->RG1->SetItemIndex(7);
                   QWidget* foco = form4->findChild<QWidget*>(QLatin1String(t.foco));
                   ASSERT_NE(foco, nullptr);
                   foco->setFocus(Qt::TabFocusReason);
                   QTest::keyClick(foco, Qt::Key_Return);
                   cerrado = !form4->isVisible();
                   if (!cerrado) {
                       form4->BitBtn2->click();
                   }
               });
    EXPECT_EQ(cerrado, t.cierra);
    if (t.cierra) {
        EXPECT_EQ(form4->result(), t.resultado);
        EXPECT_EQ(puesto->Com().Baudios(), t.resultado == 1 ? 19200 : 9600);
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, EnterEnConfigurar,
                         ::testing::Values(Tecla{"Aceptar", "BitBtn1", true, 1},
                                           Tecla{"Cancelar", "BitBtn2", true, 2},
                                           Tecla{"port_list", "ComboBox1", false, 0}),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

TEST_F(Ventana, EnterOnAFocusedRadioButtonDoesNotEndTheDialog) {
    bool abierto = false;
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   Activar(form4.get());
                   form4->RG2->Boton(2)->setFocus(Qt::TabFocusReason);
                   QTest::keyClick(form4->RG2->Boton(2), Qt::Key_Enter, Qt::KeypadModifier);
                   abierto = form4->isVisible();
                   form4->BitBtn2->click();
               });
    EXPECT_TRUE(abierto);
}

TEST_F(Ventana, TabFollowsTheReadingOrderAndEntersEachGroupAtItsCheckedButton) {
    QStringList adelante, atras;
    const auto nombre = [](QWidget* w) {
        if (w == nullptr) {
            return QStringLiteral("(none)");
        }
        if (auto* b = qobject_cast<QRadioButton*>(w)) {
            return w->parentWidget()->objectName() + QLatin1Char(':') + b->text();
        }
        return w->objectName();
    };
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   Activar(form4.get());
                   form4->RG4->SetItemIndex(0); // a choice moves the way in with it
                   form4->BitBtn1->setFocus(Qt::TabFocusReason);
                   for (int i = 0; i < 7; ++i) {
                       adelante << nombre(QApplication::focusWidget());
                       QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                   }
                   adelante << nombre(QApplication::focusWidget());
                   for (int i = 0; i < 7; ++i) {
                       QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
                       atras.prepend(nombre(QApplication::focusWidget()));
                   }
                   form4->BitBtn2->click();
               });
    // "Comprobar FCS" cannot be changed, so Tab passes it by.
    const QStringList orden = {"BitBtn1", "BitBtn2", "RG1:9600",  "RG2:Par",
                               "RG3:7",   "RG4:1",   "ComboBox1", "BitBtn1"};
    EXPECT_EQ(adelante.join(QLatin1Char(' ')).toStdString(), orden.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(atras.join(QLatin1Char(' ')).toStdString(),
              orden.mid(0, 7).join(QLatin1Char(' ')).toStdString());
}

TEST_F(Ventana, ArrowKeysChooseWithinARadioGroup) {
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   Activar(form4.get());
                   form4->RG2->Boton(2)->setFocus(Qt::TabFocusReason);
                   QTest::keyClick(form4->RG2->Boton(2), Qt::Key_Down);
                   form4->BitBtn1->click();
               });
    EXPECT_EQ(form4->RG2->ItemIndex(), 3);
    EXPECT_EQ(puesto->Com().Paridad(), serial::pcMarca);
}

struct Escrito {
    const char* nombre;
    int elegido;       // list item chosen first (-1: none)
    const char* texto; // then typed into the field
    bool salir;        // focus leaves the box after typing (else Enter)
    serial::TPuertoCom puerto;
};

void PrintTo(const Escrito& e, std::ostream* os) {
    *os << e.nombre;
}

class TextoDelPuerto : public Ventana, public ::testing::WithParamInterface<Escrito> {};

// Only a list item counts; typed text is never read, even when it spells one.
TEST_P(TextoDelPuerto, TypedTextIsNeverRead) {
    const Escrito& e = GetParam();
    int indice = -2;
    ConDialogo([&] { form1->Configurar1()->trigger(); },
               [&] {
                   Activar(form4.get());
                   form4->ComboBox1->setFocus(Qt::TabFocusReason);
                   for (int i = 0; i <= e.elegido; ++i) {
                       QTest::keyClick(form4->ComboBox1, Qt::Key_Down); // through the list
                   }
                   form4->ComboBox1->lineEdit()->selectAll();
                   QTest::keyClicks(form4->ComboBox1, QLatin1String(e.texto));
                   if (e.salir) {
                       QTest::keyClick(form4->ComboBox1, Qt::Key_Tab);
                   } else {
                       QTest::keyClick(form4->ComboBox1, Qt::Key_Return);
                   }
                   indice = form4->ComboBox1->ItemIndex();
                   form4->BitBtn1->click();
               });
    EXPECT_EQ(indice, e.elegido);
    EXPECT_EQ(puesto->Com().Puerto(), e.puerto);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TextoDelPuerto,
    ::testing::Values(Escrito{"typed_item_with_Enter", -1, "COM3", false, serial::pcCOM2},
                      Escrito{"typed_item_then_Tab", -1, "COM4", true, serial::pcCOM2},
                      Escrito{"typed_in_lower_case", -1, "com1", false, serial::pcCOM2},
                      Escrito{"chosen_item_then_other_text", 0, "COM4", false, serial::pcCOM1},
                      Escrito{"chosen_third_item", 2, "", true, serial::pcCOM3}),
    [](const auto& caso) { return std::string(caso.param.nombre); });

// ---------------------------------------------------------------- placing

class Colocacion : public Ventana, public ::testing::WithParamInterface<int> {
  protected:
    QDialog* Elegido() {
        QDialog* d[] = {form2.get(), form3.get(), form4.get()};
        return d[GetParam()];
    }
    QAction* Menu() {
        QAction* a[] = {form1->Autores1(), form1->Finalidad1(), form1->Configurar1()};
        return a[GetParam()];
    }
};

// On a desktop the window manager tells a window's frame a moment after it
// is shown; the dialog places itself again then. Offscreen the frame is known
// at once.
bool Asentado(QWidget* d) {
    return QTest::qWaitFor(
        [d] {
            const QPoint centro = d->screen()->availableGeometry().center();
            return d->windowHandle() != nullptr && !d->windowHandle()->frameMargins().isNull() &&
                   (d->frameGeometry().center() - centro).manhattanLength() <= 1;
        },
        2000);
}

QString Rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The frame's centre is the screen's, and stays there however often the
// dialog is shown again, also after the user moved it.
TEST_P(Colocacion, ShowsAtTheCentreOfTheScreenEveryTime) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    form1->move(form1->pos() + QPoint(37, 23)); // the main window is elsewhere
    QDialog* d = Elegido();
    std::vector<QRect> marcos;
    for (int vez = 0; vez < 3; ++vez) {
        ConDialogo([&] { Menu()->trigger(); },
                   [&] {
                       ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
                       Asentado(d);
                       marcos.push_back(d->frameGeometry());
                       d->move(d->pos() + QPoint(50, 60));
                       d->done(2);
                   });
    }
    ASSERT_EQ(marcos.size(), 3u);
    const QPoint centro = d->screen()->availableGeometry().center();
    for (const QRect& m : marcos) {
        EXPECT_LE((m.center() - centro).manhattanLength(), 1) << Rect(m).toStdString();
        EXPECT_EQ(Rect(m).toStdString(), Rect(marcos.front()).toStdString());
    }
}

std::string NombreDialogo(const ::testing::TestParamInfo<int>& caso) {
    static const char* const kNombres[] = {"Autores", "Finalidad", "Configurar"};
    return kNombres[caso.param];
}

INSTANTIATE_TEST_SUITE_P(Dialogos, Colocacion, ::testing::Values(0, 1, 2), NombreDialogo);

TEST_F(Ventana, PurposeBoxMeasuresItsSizeWithTheFrame) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    ConDialogo([&] { form1->Finalidad1()->trigger(); },
               [&] {
                   ASSERT_TRUE(QTest::qWaitForWindowExposed(form3.get()));
                   Asentado(form3.get());
                   const QMargins m = form3->windowHandle()->frameMargins();
                   EXPECT_FALSE(m.isNull());
                   EXPECT_EQ(form3->frameGeometry().width(), 492);
                   EXPECT_EQ(form3->frameGeometry().height(), 214);
                   EXPECT_EQ(form3->width(), 492 - m.left() - m.right());
                   form3->BitBtn1->click();
               });
}

// ---------------------------------------------------------------- credits

// The events a widget receives for a click and a double-click, sent
// straight to it (no timing, so no accidental double-clicks).
void Raton(QWidget* w, QEvent::Type tipo, QPoint p = {2, 2}) {
    QMouseEvent e(tipo, p, w->mapToGlobal(p), Qt::LeftButton,
                  tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Clic(QWidget* w, QPoint p = {2, 2}) {
    Raton(w, QEvent::MouseButtonPress, p);
    Raton(w, QEvent::MouseButtonRelease, p);
}
void DobleClic(QWidget* w) {
    Clic(w);
    Raton(w, QEvent::MouseButtonDblClick);
    Raton(w, QEvent::MouseButtonRelease);
}

void Clics(TForm2& f, int clics, int dobles) {
    for (int i = 0; i < clics; ++i) {
        Clic(f.Label10);
    }
    for (int i = 0; i < dobles; ++i) {
        DobleClic(f.Label12);
    }
}

TEST_F(Ventana, HiddenPanelNeedsThreeClicksAndThreeDoubleClicks) {
    form2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
    Clics(*form2, 2, 4);
    DobleClic(form2->Label5);
    EXPECT_FALSE(form2->Panel3->isVisible());
    EXPECT_EQ(form2->ContadorClics(), 2);
    EXPECT_EQ(form2->ContadorDobleClics(), 4);

    // A double-click on Label10 counts as one click only.
    DobleClic(form2->Label10);
    EXPECT_EQ(form2->ContadorClics(), 3);
    DobleClic(form2->Label5);
    EXPECT_TRUE(form2->Panel3->isVisible());
    EXPECT_EQ(form2->ContadorClics(), 0);
    EXPECT_EQ(form2->ContadorDobleClics(), 0);
    EXPECT_TRUE(form2->Timer1->isActive());

    Clic(form2->Panel3, QPoint(200, 200));
    EXPECT_FALSE(form2->Panel3->isVisible());
    EXPECT_TRUE(form2->Timer1->isActive()); // runs on to the end of its period
}

TEST_F(Ventana, RevealingAgainDoesNotRestartThePeriod) {
    form2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
    Clics(*form2, 3, 3);
    DobleClic(form2->Label5);
    ASSERT_TRUE(form2->Timer1->isActive());
    const int resto = form2->Timer1->remainingTime();
    QTest::qWait(50);
    Clics(*form2, 3, 3);
    DobleClic(form2->Label5);
    EXPECT_LT(form2->Timer1->remainingTime(), resto);
    EXPECT_EQ(form2->Timer1->interval(), 8000);
    form2->Timer1Timer();
    EXPECT_FALSE(form2->Panel3->isVisible());
    EXPECT_FALSE(form2->Timer1->isActive());
}

TEST_F(Ventana, CreditsFiguresAreFilledOnEveryShowing) {
    form2->Label7->setText(QStringLiteral("Label7"));
    ConDialogo([&] { form1->Autores1()->trigger(); },
               [&] {
                   EXPECT_TRUE(form2->Label7->text().startsWith(QStringLiteral("Memoria: ")));
                   EXPECT_TRUE(form2->Label7->text().endsWith(QStringLiteral(" K")));
                   EXPECT_TRUE(form2->Label8->text().startsWith(QStringLiteral("disco libre: ")));
                   form2->Label7->setText(QStringLiteral("Label7"));
                   QTest::keyClick(form2.get(), Qt::Key_Return); // the default button
               });
    EXPECT_FALSE(form2->isVisible());
    EXPECT_EQ(form2->Label7->text(), QStringLiteral("Label7"));
    ConDialogo([&] { form1->Autores1()->trigger(); }, [&] { form2->BitBtn1->click(); });
    EXPECT_TRUE(form2->Label7->text().startsWith(QStringLiteral("Memoria: ")));
}

TEST_F(Ventana, PurposeBoxClosesWithEnter) {
    EXPECT_EQ(form3->windowTitle(), QStringLiteral("OBJETIVO"));
    EXPECT_EQ(form3->Label2->text(), QString::fromUtf8("por un Autómata Industrial"));
    bool cerrado = false;
    ConDialogo(
        [&] {
            form1->Finalidad1()->trigger();
            cerrado = true;
        },
        [&] { QTest::keyClick(form3.get(), Qt::Key_Return); });
    EXPECT_TRUE(cerrado);
    EXPECT_FALSE(form3->isVisible());
}

} // namespace
} // namespace plcmon::shell::test
