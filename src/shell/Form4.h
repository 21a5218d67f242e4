#pragma once
// TForm4: the port settings dialog. Its controls keep the user's last
// choices between showings; Aplicar writes them into the serial component.
#include "shell/Controles.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plcmon::serial {
class TSyncCom;
}

namespace plcmon::shell {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    void BitBtn1Click() { done(1); }
    void BitBtn2Click() { done(2); }
    void reject() override { done(2); } // Escape and the close box are "Cancelar"

    // Writes the chosen speed, data bits, stop bits, parity and port, in that
    // order. Every value is checked first: one out of range raises its
    // message and nothing at all is written.
    void Aplicar(serial::TSyncCom& com) const;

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
