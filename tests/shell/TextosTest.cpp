#include "Entorno.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QTest>

namespace plcmon::shell::test {
namespace {

QString Describir(const QWidget* w, const QString& texto) {
    const QFontInfo fi(w->font());
    return QStringLiteral("%1 \"%2\" in %3 %4px%5")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
             texto, fi.family())
        .arg(fi.pixelSize())
        .arg(fi.bold() ? QStringLiteral(" bold") : QString());
}

// Every text of a dialog fits the room its control was given, measured with
// the font the program asked for as the system resolved it: a missing font
// falls back to a wider one and cuts the texts off.
QStringList TextosCortados(QWidget* dialogo) {
    QStringList cortados;
    const auto controles = dialogo->findChildren<QWidget*>();
    for (QWidget* w : controles) {
        if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && !l->text().trimmed().isEmpty()) {
            const int ancho = l->fontMetrics().horizontalAdvance(l->text());
            if (ancho > l->contentsRect().width()) {
                cortados
                    << Describir(l, l->text()) +
                           QStringLiteral(": needs %1, has %2").arg(ancho).arg(l->contentsRect().width());
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The style's own measure: indicator or glyph, spacing, text, margins.
            const int ancho = b->sizeHint().width();
            if (ancho > b->width()) {
                cortados << Describir(b, b->text()) +
                                QStringLiteral(": needs %1, has %2").arg(ancho).arg(b->width());
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox op;
            op.initFrom(g);
            op.text = g->title();
            op.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect titulo =
                g->style()->subControlRect(QStyle::CC_GroupBox, &op, QStyle::SC_GroupBoxLabel, g);
            if (!g->rect().contains(titulo)) {
                cortados << Describir(g, g->title()) + QStringLiteral(": caption reaches %1 of %2")
                                                           .arg(titulo.right())
                                                           .arg(g->rect().right());
            }
        }
    }
    return cortados;
}

TEST_F(Ventana, CreditsTextsFitTheirLabels) {
    form2->FormShow();
    const QStringList cortados = TextosCortados(form2.get());
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Ventana, PurposeTextsFitTheirLabels) {
    const QStringList cortados = TextosCortados(form3.get());
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Ventana, SettingsTextsFitTheirControls) {
    const QStringList cortados = TextosCortados(form4.get());
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join(QLatin1Char('\n')).toStdString();
}

// The figures grow their labels to the right; they stay clear of "Visto"
// with figures up to 99 GB free, and a wider one goes under the button.
TEST_F(Ventana, MemoryAndDiskFiguresStayClearOfTheButton) {
    form2->FormShow();
    for (const char* mayor : {"Memoria: 99999999 K", "disco libre: 99999999 K"}) {
        SCOPED_TRACE(mayor);
        EXPECT_LT(form2->Label7->x() + form2->Label7->fontMetrics().horizontalAdvance(QLatin1String(mayor)),
                  form2->BitBtn1->x());
    }
    const QObjectList orden = form2->children();
    for (QLabel* l : {form2->Label7, form2->Label8}) {
        EXPECT_LT(orden.indexOf(l), orden.indexOf(form2->BitBtn1)) << l->objectName().toStdString();
    }
}

// Keys as a keyboard layout sends them: each with its character, any letter.
void Teclear(QWidget* w, const QString& texto) {
    for (const QChar c : texto) {
        QKeyEvent pulsar(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &pulsar);
        QKeyEvent soltar(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &soltar);
    }
}

struct Tecleo {
    const char* nombre;
    int edit;
    const char* antes;    // text in the box first (set as the refresh sets it)
    int cursor;           // where typing starts
    const char* tecleado; // keys typed
    const char* queda;    // text shown afterwards
    int cursorDespues;
};

void PrintTo(const Tecleo& t, std::ostream* os) {
    *os << t.nombre;
}

class Mayusculas : public Ventana, public ::testing::WithParamInterface<Tecleo> {};

TEST_P(Mayusculas, Edit7ShowsWhatIsTypedInCapitals) {
    const Tecleo& t = GetParam();
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    form1->Recursos1Click();
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    TEdit* e = form1->Edit(t.edit);
    e->SetTexto(QString::fromUtf8(t.antes));
    e->setFocus();
    e->setCursorPosition(t.cursor);
    Teclear(e, QString::fromUtf8(t.tecleado));
    EXPECT_EQ(e->text().toStdString(), t.queda);
    EXPECT_EQ(e->cursorPosition(), t.cursorDespues);
}

INSTANTIATE_TEST_SUITE_P(Casos, Mayusculas,
                         ::testing::Values(Tecleo{"typed_into_empty", 7, "", 0, "marcha", "MARCHA", 6},
                                           Tecleo{"typed_in_the_middle", 7, "paro", 2, "xy", "PAXYRO", 4},
                                           Tecleo{"set_by_the_refresh", 7, "marcha", 6, "", "MARCHA", 6},
                                           Tecleo{"accented", 7, "", 0, "ñandú", "ÑANDÚ", 5},
                                           Tecleo{"longer_capital", 7, "", 0, "ßa", "SSA", 3},
                                           Tecleo{"other_boxes_keep_the_case", 2, "", 0, "a0 sí", "a0 sí",
                                                  5}),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

} // namespace
} // namespace plcmon::shell::test
