#pragma once
// TForm3: the purpose box "OBJETIVO".
#include <QDialog>

class QLabel;
class QPushButton;

namespace plcmon::shell {

class TForm3 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm3(QWidget* parent = nullptr);
    void BitBtn1Click() { done(1); }

    QPushButton* BitBtn1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

  private:
    QSize m_puesto; // the size last given for 492 x 214 with the frame
};

} // namespace plcmon::shell
