#include "shell/Form4.h"

#include "serial/TSyncCom.h"
#include "shell/Fuentes.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace plcmon::shell {

namespace {

// The glyphs of the two bitmap buttons: a double check mark and a cross.
QIcon Glifo(bool aceptar) {
    QPixmap px(18, 18);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (aceptar) {
        p.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(1, 9), QPointF(4, 13), QPointF(10, 4)}));
        p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(10, 13), QPointF(17, 3)}));
    } else {
        p.setPen(QPen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(14, 14));
        p.drawLine(QPointF(14, 4), QPointF(4, 14));
    }
    return QIcon(px);
}

template <typename T, std::size_t N> std::optional<T> Elegido(const T (&tabla)[N], int indice) {
    if (indice < 0 || indice >= int(N)) {
        return std::nullopt;
    }
    return tabla[indice];
}

} // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("PROTOCOLO DE COMUNICACIONES"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(FuenteSistema());
    setFixedSize(427, 251);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Puerto Serie:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(280, 168, 84, 16);

    // Neither button is the default one: Enter clicks the one that has the focus.
    BitBtn1 = new TBitBtn(Glifo(true), QStringLiteral("&Aceptar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(304, 16, 97, 33);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);

    BitBtn2 = new TBitBtn(Glifo(false), QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(304, 56, 97, 33);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);

    RG1 = new TRadioGroup(QString::fromUtf8("Velocidad de transmisión en &baudios"),
                          {"110", "300", "600", "1200", "2400", "4800", "9600", "19200"}, 4, this);
    RG1->setObjectName(QStringLiteral("RG1"));
    RG1->setGeometry(8, 16, 273, 73);
    RG1->SetItemIndex(6);

    RG2 =
        new TRadioGroup(QStringLiteral("Paridad"), {"Ninguna", "Impar", "Par", "Marca", "Espacio"}, 1, this);
    RG2->setObjectName(QStringLiteral("RG2"));
    RG2->setGeometry(8, 96, 97, 145);
    RG2->SetItemIndex(2);

    ComboBox1 = new TComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(272, 192, 121, 24);
    ComboBox1->addItems({"COM1", "COM2", "COM3", "COM4"});
    ComboBox1->setCurrentIndex(-1); // the stored text selects no list item
    ComboBox1->setEditText(QStringLiteral("COM2"));

    CheckBox1 = new QCheckBox(QStringLiteral("Comprobar FCS"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(128, 192, 129, 25);
    // The link checks the FCS of every reply: the box says so and cannot be unticked.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    CheckBox1->setToolTip(QStringLiteral("Siempre activado: se comprueba el FCS de cada respuesta"));

    RG3 = new TRadioGroup(QStringLiteral("Bits de datos"), {"5", "6", "7", "8"}, 4, this);
    RG3->setObjectName(QStringLiteral("RG3"));
    RG3->setGeometry(120, 112, 145, 49);
    RG3->SetItemIndex(2);

    RG4 = new TRadioGroup(QStringLiteral("Bits de paro"), {"1", "1,5", "2"}, 3, this);
    RG4->setObjectName(QStringLiteral("RG4"));
    RG4->setGeometry(288, 112, 129, 41);
    RG4->SetItemIndex(2);

    // Tab goes from the buttons through the settings as they read: the speed,
    // the parity, then the row of data and stop bits, then the bottom row.
    // The chain runs through every radio button; a group takes Tab at its
    // checked one only.
    std::vector<QWidget*> orden{BitBtn1, BitBtn2};
    for (TRadioGroup* g : {RG1, RG2, RG3, RG4}) {
        for (int i = 0; i < g->Cuenta(); ++i) {
            orden.push_back(g->Boton(i));
        }
    }
    orden.push_back(CheckBox1);
    orden.push_back(ComboBox1);
    for (std::size_t i = 0; i + 1 < orden.size(); ++i) {
        QWidget::setTabOrder(orden[i], orden[i + 1]);
    }
    BitBtn1->setFocus();
    new TCentrador(this);
}

TForm4::TEleccion TForm4::Eleccion() const {
    static constexpr serial::TParidadCom kParidad[] = {serial::pcSinParidad, serial::pcImpar, serial::pcPar,
                                                       serial::pcMarca, serial::pcEspacio};
    static constexpr serial::TPuertoCom kPuerto[] = {serial::pcCOM1, serial::pcCOM2, serial::pcCOM3,
                                                     serial::pcCOM4};
    return TEleccion{Elegido(kBaudios, RG1->ItemIndex()), Elegido(kBitsDatos, RG3->ItemIndex()),
                     Elegido(kBitsStop, RG4->ItemIndex()), Elegido(kParidad, RG2->ItemIndex()),
                     Elegido(kPuerto, ComboBox1->ItemIndex())};
}

void TForm4::Mostrar(const TEleccion& e) {
    const auto indice = [](const auto& tabla, std::int16_t valor) {
        return int(std::find(std::begin(tabla), std::end(tabla), valor) - std::begin(tabla));
    };
    if (e.baudios) {
        RG1->SetItemIndex(indice(kBaudios, *e.baudios));
    }
    if (e.paridad) {
        RG2->SetItemIndex(int(*e.paridad));
    }
    if (e.bitsDatos) {
        RG3->SetItemIndex(indice(kBitsDatos, *e.bitsDatos));
    }
    if (e.bitsStop) {
        RG4->SetItemIndex(indice(kBitsStop, *e.bitsStop));
    }
    if (e.puerto) {
        // Only the list's four are items; another port shows as text.
        const int puerto = int(*e.puerto);
        ComboBox1->setCurrentIndex(puerto < ComboBox1->count() ? puerto : -1);
        ComboBox1->setEditText(QStringLiteral("COM%1").arg(puerto + 1));
    }
}

void TForm4::Aplicar(const TEleccion& e, serial::TSyncCom& com) {
    // Speed, data bits, stop bits, parity and port, in that order.
    const auto escribir = [&e](serial::TSyncCom& c) {
        if (e.baudios) {
            c.SetBaudios(*e.baudios);
        }
        if (e.bitsDatos) {
            c.SetBitsDatos(*e.bitsDatos);
        }
        if (e.bitsStop) {
            c.SetBitsStop(*e.bitsStop);
        }
        if (e.paridad) {
            c.SetParidad(*e.paridad);
        }
        if (e.puerto) {
            c.SetPuerto(*e.puerto);
        }
    };
    // All or nothing: a rejected value must not leave the others half
    // applied. A closed scratch component checks them first with the very
    // ranges and messages of the real one.
    {
        serial::TSyncCom prueba(nullptr, com.Driver());
        escribir(prueba);
    }
    escribir(com);
}

} // namespace plcmon::shell
