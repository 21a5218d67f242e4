#pragma once
// TForm2: the credits box "AUTORES", with the free memory and disk figures
// and a hidden panel that a short sequence of clicks reveals for 8 seconds.
#include "shell/Controles.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace plcmon::shell {

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);

    void FormShow();
    void BitBtn1Click() { done(1); }
    void Label10Click();
    void Label12DblClick();
    void Label5DblClick();
    void Panel3Click();
    void Timer1Timer();

    std::int16_t ContadorClics() const { return m_contadorClics; }
    std::int16_t ContadorDobleClics() const { return m_contadorDobleClics; }

    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TPanel* Panel3 = nullptr;
    TLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    TLabel* Label10 = nullptr;
    TLabel* Label12 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    std::int16_t m_contadorDobleClics = 0;
    std::int16_t m_contadorClics = 0;
};

} // namespace plcmon::shell
