#pragma once
// "Diagnóstico de la línea": a window beside the main one that shows what the
// link reports (traffic, statistics, a timing diagram of the signals) and
// records it on request. It reads the model that the program feeds from the
// start, window or not, so it shows what came before it opened; hidden, its
// refresh timer stands still.
#include "diagnostico/Grabador.h"
#include "diagnostico/ModeloDiagnostico.h"
#include "link/Eventos.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeView;
class QTimer;

namespace plcmon::diagnostico {

class TDiagramaSenales;
class TModeloTrafico;

class TVentanaDiagnostico : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefresco = 100;      // ms between the timer's beats while shown
    static constexpr int kLatidosDiagrama = 2; // beats between scrolls of the diagram: 5 a second
    static constexpr int kLatidosCifras = 4;   // beats between refreshes of the figures: 2.5 a second
    static constexpr int kLatidosTrafico = 5;  // beats between refreshes of the list: twice a second

    // `reloj` is the clock that stamps the link's events. `modelo`, fed by
    // the link's event stream `eventos`, outlives the window; "Grabar" plugs
    // its recording into `eventos` like any other listener.
    TVentanaDiagnostico(QWidget* parent, platform::Clock& reloj, TModeloDiagnostico& modelo,
                        link::TBusEventos& eventos);
    ~TVentanaDiagnostico() override;

    void setVisible(bool visible) override;

    TModeloDiagnostico& Modelo() { return m_modelo; }
    // "10:42:13.512": the time of day of a tick of the link's events.
    QString Hora(std::uint32_t ms) const;
    TDiagramaSenales* Diagrama() const { return m_diagrama; }
    bool Grabando() const;

  public slots:
    // Takes everything that came since the last refresh into every view.
    void Refrescar();
    // The timer's beat: only the view on show, the diagram every beat (it
    // scrolls), the list and the figures every few.
    void Latido();
    // "Grabar": starts keeping everything from now on; off: stops keeping.
    void Grabar(bool grabar);
    // Writes the recording to FILE.vcd and FILE.csv, ending it first. False,
    // with the reason shown in the window, when it cannot.
    bool Guardar(const QString& rutaVcd);

  private:
    void PedirArchivo();
    void Copiar();
    void Borrar();
    void RefrescarEstadisticas();
    void RefrescarTrafico();
    void RefrescarSenales();
    void RevisarGrabacion(); // a recording that failed says so, once
    void Aviso(const QString& texto, bool error);

    platform::Clock& m_reloj;
    TModeloDiagnostico& m_modelo;
    link::TBusEventos& m_eventos;
    std::unique_ptr<TGrabador> m_grabador;
    bool m_errorAvisado = false; // its failure was shown
    QByteArray m_geometria;
    std::uint64_t m_siguienteLinea = 0;
    int m_latidos = 0;

    QTabWidget* m_pestanas = nullptr;
    QTreeView* m_tabla = nullptr;
    TModeloTrafico* m_trafico = nullptr;
    QPushButton* m_pausa = nullptr;
    QPushButton* m_grabar = nullptr;
    QPushButton* m_guardar = nullptr;
    QLabel* m_aviso = nullptr;
    TDiagramaSenales* m_diagrama = nullptr;
    QTimer* m_timer = nullptr;
    struct TCifras;
    std::unique_ptr<TCifras> m_cifras;
};

} // namespace plcmon::diagnostico
