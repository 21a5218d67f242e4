#pragma once
// TDialogoPuertos: "Puertos serie", which device each of COM1..COM8 stands
// for. It lists the eight ports with their device, where that choice comes
// from and the device's state; below, the serial devices found on this
// machine, and a path field for anything else (a pseudo-terminal of plcsim).
// It works on a copy of the port map: Aceptar hands the copy back (Mapa),
// Cancelar leaves the map as it was.
//
// While it is shown it watches the device folders (<dev>, <dev>/serial and
// its by-id and by-path folders) and lists the devices again shortly after
// any of them changes, so plugging and unplugging show within a moment.
// Hidden, it watches nothing and costs nothing.
#include "platform/Dispositivos.h"
#include "platform/PortMap.h"
#include "shell/InventarioPuertos.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace plcmon::shell {

class TVigiaDispositivos;

class TDialogoPuertos : public QDialog {
    Q_OBJECT
  public:
    TDialogoPuertos(const platform::PortMap& mapa, platform::TRaices raices, QWidget* parent = nullptr);
    ~TDialogoPuertos() override;

    // The map as the user left it: the one given, with the assignments made.
    const platform::PortMap& Mapa() const { return m_mapa; }

    // The port chosen in the list, 0..7 for COM1..COM8.
    int Elegido() const;
    void Elegir(int indice);

    // Makes `ruta` the chosen port's device, under its stable name when it
    // is one of the devices found. A path that does not exist, a folder, a
    // file or anything else that is no serial device is refused: the reason
    // shows in Aviso and nothing changes. A device that another program
    // holds, or that this user may not open, is taken with a warning: the
    // choice is right, the obstacle is for the user to remove before
    // Conectar.
    bool Asignar(const QString& ruta);
    // The chosen port back to its default device.
    void Predeterminar();

    // Lists the devices again and shows every state anew: with the opening,
    // the one time states are read (see InventarioPuertos.h).
    void Actualizar();
    int Lecturas() const { return m_lecturas; } // how many times the devices were listed
    // The folders watched right now (none while hidden).
    QStringList Vigiladas() const;

    QTreeWidget* Puertos = nullptr;    // COM1..COM8: device, origin, state
    QTreeWidget* Detectados = nullptr; // the devices found
    QLineEdit* Ruta = nullptr;
    QPushButton* BotonAsignar = nullptr;
    QPushButton* BotonPredeterminado = nullptr;
    QPushButton* BotonAceptar = nullptr;
    QPushButton* BotonCancelar = nullptr;
    QLabel* Nota = nullptr;  // what the chosen port's device is and how it stands
    QLabel* Aviso = nullptr; // the outcome of the last assignment

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;

  private:
    void MostrarPuertos();
    void MostrarDetectados();
    void MostrarNota();
    void AvisoError(const QString& texto);
    void AvisoBien(const QString& texto);

    platform::PortMap m_mapa;
    TInventarioPuertos m_inventario;       // the devices and their states, read once a listing
    TVigiaDispositivos* m_vigia = nullptr; // while shown
    int m_lecturas = 0;
    QElapsedTimer m_listado; // since the last listing
};

} // namespace plcmon::shell
