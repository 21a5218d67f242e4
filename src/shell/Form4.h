#pragma once
// TForm4: the port settings dialog. Its controls keep the user's last
// choices between showings; Eleccion hands them back as a plain value that
// Aplicar writes into the serial component (on whichever thread owns it).
#include "serial/TSyncCom.h"
#include "shell/Controles.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plcmon::shell {

class TForm4 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm4(QWidget* parent = nullptr);

    // What the radio buttons stand for, in their order (3 stop bits: 1.5).
    static constexpr std::int16_t kBaudios[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200};
    static constexpr std::int16_t kBitsDatos[] = {5, 6, 7, 8};
    static constexpr std::int16_t kBitsStop[] = {1, 3, 2};

    void BitBtn1Click() { done(1); }
    void BitBtn2Click() { done(2); }
    void reject() override { done(2); } // Escape and the close box are "Cancelar"

    // What the controls show: nothing for a group with no button chosen.
    struct TEleccion {
        std::optional<std::int16_t> baudios, bitsDatos, bitsStop;
        std::optional<serial::TParidadCom> paridad;
        std::optional<serial::TPuertoCom> puerto;
    };
    TEleccion Eleccion() const;
    // Shows the values given (remembered ones), leaves the other controls.
    void Mostrar(const TEleccion& eleccion);

    // Writes the chosen speed, data bits, stop bits, parity and port, in that
    // order. Every value is checked first: one out of range raises its
    // message and nothing at all is written. Reads no widget.
    static void Aplicar(const TEleccion& eleccion, serial::TSyncCom& com);
    void Aplicar(serial::TSyncCom& com) const { Aplicar(Eleccion(), com); }

    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    TRadioGroup* RG1 = nullptr;
    TRadioGroup* RG2 = nullptr;
    TComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label1 = nullptr;
    TRadioGroup* RG3 = nullptr;
    TRadioGroup* RG4 = nullptr;
};

} // namespace plcmon::shell
