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

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_conMarco = false; // sized to 492 x 214 with the window system's frame
};

} // namespace plcmon::shell
