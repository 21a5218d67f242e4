/*
 * Builds the credits dialog in its constructor and then reacts to being shown, to clicks and to a
 * timer. Each time the program shows it, FormShow refreshes the memory and disk figures.
 * Label10Click and Label12DblClick advance two counters, and Label5DblClick tests both: once each
 * has reached three, it reveals Panel3 on top of everything, clears the counters and starts Timer1
 * if it is not running. Panel3 goes away again on a click on its bare surface or when Timer1
 * fires.
 */
#include "shell/Form2.h"

#include "platform/Recursos.h"
#include "shell/Fuentes.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace plcmon::shell {

namespace {

const QColor kRojo(255, 0, 0), kAzul(0, 0, 255), kTexto(0, 0, 0), kMorado(64, 0, 64), kMarino(0, 0, 128);

// Creates a label of type L, which must offer a constructor taking text and parent: QLabel for
// plain text, TLabel where clicks are wanted. Only the WindowText role, which draws the letters,
// is changed in a copy of the label's palette. The parent owns the label, so callers that never
// touch it again drop the pointer.
template <typename L>
L* Etiqueta(QWidget* padre, const char* nombre, int x, int y, int w, int h, const QString& texto,
            QColor color) {
    auto* l = new L(texto, padre);
    l->setObjectName(QLatin1String(nombre));
    l->setGeometry(x, y, w, h);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QIcon Visto() {
    QPixmap px(18, 18);
    // A new QPixmap has undefined contents, so it is cleared first; being transparent, it lets the
    // button's face show around the mark.
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0, 128, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2, 9), QPointF(7, 14), QPointF(16, 3)}));
    return QIcon(px);
}

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    InicializarRecursos();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("AUTORES"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    setFixedSize(526, 231);
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);

    Panel1 = new TPanel(Qt::white, true, true, 1, this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 249, 217);
    Etiqueta<QLabel>(Panel1, "Label6", 8, 8, 196, 16, QString::fromUtf8("IES Monteclaro - Villanueva"),
                     kAzul);
    // The text is three spaces, so the label looks empty, but its 33 by 16 area still receives the
    // clicks that Label10Click counts. Label12 on the other panel does the same for double clicks.
    Label10 = Etiqueta<TLabel>(Panel1, "Label10", 208, 8, 33, 16, QStringLiteral("   "), kTexto);
    connect(Label10, &TLabel::Click, this, &TForm2::Label10Click);
    auto* label2 =
        Etiqueta<QLabel>(Panel1, "Label2", 8, 32, 224, 16, QString::fromUtf8("Marta Ibáñez Soler"), kRojo);
    label2->setToolTip(QStringLiteral("Coordinador del grupo "));
    Etiqueta<QLabel>(Panel1, "Label19", 8, 48, 106, 16, QStringLiteral("Internet / Email :"), kTexto);
    Etiqueta<QLabel>(Panel1, "Label17", 8, 64, 174, 16, QStringLiteral("mibanez@example.org"), kTexto);
    Etiqueta<QLabel>(Panel1, "Label1", 8, 88, 142, 16, QString::fromUtf8("Luis Ortega Ruiz"), kRojo);
    Etiqueta<QLabel>(Panel1, "Label3", 8, 112, 155, 16, QString::fromUtf8("Ana Beltrán Gil"), kRojo);
    Etiqueta<QLabel>(Panel1, "Label9", 8, 136, 173, 16, QString::fromUtf8("Pablo Sáez Mora"), kRojo);
    Etiqueta<QLabel>(Panel1, "Label4", 8, 160, 175, 16, QString::fromUtf8("Irene Castro Vidal"), kRojo);
    Label5 =
        Etiqueta<TLabel>(Panel1, "Label5", 8, 184, 156, 16, QString::fromUtf8("Jorge Navas Peña"), kRojo);
    connect(Label5, &TLabel::DblClick, this, &TForm2::Label5DblClick);

    BitBtn1 = new QPushButton(Visto(), QStringLiteral("Visto"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(424, 192, 89, 33);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);

    Label7 = Etiqueta<QLabel>(this, "Label7", 272, 192, 44, 16, QStringLiteral("Label7"), kMorado);
    Label8 = Etiqueta<QLabel>(this, "Label8", 272, 208, 44, 16, QStringLiteral("Label8"), kMorado);
    // A figure of ten digits (a terabyte free) is wider than the room before
    // "Visto": its end goes under the button, never over it.
    BitBtn1->raise();

    Panel2 = new TPanel(Qt::white, true, true, 1, this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(272, 8, 249, 177);
    Etiqueta<QLabel>(Panel2, "Label11", 8, 8, 176, 16, QString::fromUtf8("IES Alameda - Sierraluna"), kAzul);
    Label12 = Etiqueta<TLabel>(Panel2, "Label12", 192, 8, 49, 17, QStringLiteral("   "), kTexto);
    connect(Label12, &TLabel::DblClick, this, &TForm2::Label12DblClick);
    auto* label13 =
        Etiqueta<QLabel>(Panel2, "Label13", 8, 32, 191, 16, QString::fromUtf8("Tomás Rey Alcázar"), kRojo);
    label13->setToolTip(QStringLiteral("Coordinador del grupo de Sierraluna"));
    Etiqueta<QLabel>(Panel2, "Label20", 8, 48, 106, 16, QStringLiteral("Internet / Email :"), kTexto);
    Etiqueta<QLabel>(Panel2, "Label18", 8, 64, 204, 17, QStringLiteral("trey@example.org"), kTexto);
    Etiqueta<QLabel>(Panel2, "Label14", 8, 88, 130, 16, QString::fromUtf8("Clara Méndez Ros"), kRojo);
    Etiqueta<QLabel>(Panel2, "Label15", 8, 112, 141, 16, QString::fromUtf8("Diego Fuentes Lara"), kRojo);
    Etiqueta<QLabel>(Panel2, "Label16", 8, 136, 141, 16, QString::fromUtf8("Nuria Vega Soto"), kRojo);

    // Its area spans from the left edge of Panel1 to the right edge of Panel2 (8 + 513 = 272 + 249
    // = 521) and down over the button, so while visible it covers all of the dialog's other
    // contents.
    Panel3 = new TPanel(Qt::white, true, false, 0, this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 8, 513, 217);
    connect(Panel3, &TPanel::Click, this, &TForm2::Panel3Click);
    auto* imagen = new QLabel(Panel3);
    imagen->setObjectName(QStringLiteral("Image1"));
    // A missing picture gives a null pixmap and an empty label here; nothing is thrown and the
    // dialog still opens.
    imagen->setPixmap(QPixmap(QStringLiteral(":/plcmon/cilindro.png")));
    imagen->setGeometry(272, 8, 219, 219);
    // The picture and lines take their clicks, so a click on them does nothing.
    imagen->setAttribute(Qt::WA_NoMousePropagation);
    const QFont broma = FuenteArial(19);
    struct Linea {
        const char* nombre;
        int x, y, w;
        const char* texto;
    };
    const Linea lineas[] = {{"Label21", 16, 16, 281, "Luis y Ana buscaron el pistón"},
                            {"Label22", 72, 48, 142, "toda la tarde..."},
                            {"Label23", 8, 88, 291, "¡y estaba en su sitio, rosca incluida!"}};
    for (const Linea& l : lineas) {
        auto* label =
            Etiqueta<QLabel>(Panel3, l.nombre, l.x, l.y, l.w, 22, QString::fromUtf8(l.texto), kMarino);
        label->setFont(broma);
        // Labels are transparent by default. Label21 is laid out from x = 16 with a width of 281,
        // so up to 297, past the picture's left edge at 272; the opaque white background keeps its
        // letters readable there.
        label->setAutoFillBackground(true);
        QPalette p = label->palette();
        p.setColor(QPalette::Window, Qt::white);
        label->setPalette(p);
        // Replaces the width and height from the table with what the text needs in this font, so
        // the white background ends with the text.
        label->adjustSize();
        label->setAttribute(Qt::WA_NoMousePropagation);
    }
    Panel3->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only Label5DblClick starts this timer, so building the dialog sets nothing running.
    Timer1->setInterval(8000);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);

    new TCentrador(this);

    QWidget::setTabOrder(Panel1, BitBtn1);
    QWidget::setTabOrder(BitBtn1, Panel2);
}

void TForm2::showEvent(QShowEvent* e) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them means the figures are read when the program opens the dialog and
    // then stay put.
    if (!e->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(e);
}

void TForm2::FormShow() {
    // One K is 1000 bytes here, not 1024: 12,345,678 bytes show as 12345. The division comes
    // before the narrowing to 32 bits, so the cast applies to the smaller number.
    const auto memoria = static_cast<std::int32_t>(platform::FreeHeapBytes() / 1000);
    Label7->setText(QStringLiteral("Memoria: %1 K").arg(memoria));
    Label7->adjustSize();
    const long long disco = platform::FreeDiskBytes() / 1000; // -1 shows as 0
    Label8->setText(QStringLiteral("disco libre: %1 K").arg(disco));
    Label8->adjustSize();
}

void TForm2::Label10Click() {
    ++m_contadorClics;
}

void TForm2::Label12DblClick() {
    ++m_contadorDobleClics;
}

// Both counters must have reached three, in whatever order; extra clicks do no harm. With three
// clicks on Label10 and two double clicks on Label12 nothing happens, but the counts are kept, so
// one more double click on Label12 is enough for the next try.
void TForm2::Label5DblClick() {
    if (m_contadorDobleClics < 3 || m_contadorClics < 3) {
        return;
    }
    Panel3->show();
    Panel3->raise();
    // Clearing both counters means the full sequence is needed to reveal the panel again.
    m_contadorDobleClics = 0;
    m_contadorClics = 0;
    if (!Timer1->isActive()) { // enabling a running timer does not restart its period
        Timer1->start();
    }
}

// Leaves Timer1 running. If the panel is closed after 3 seconds and revealed again at 5, it is
// hidden when the first 8 seconds are up.
void TForm2::Panel3Click() {
    Panel3->hide();
}

void TForm2::Timer1Timer() {
    // A QTimer repeats until stopped. Stopping it here makes each run a single shot, and lets the
    // next reveal find it inactive and start a full period.
    Timer1->stop();
    Panel3->hide();
}

} // namespace plcmon::shell
