#pragma once
// TForm1: the main window. It owns the serial component, the link over it,
// the poll pump (link::TBombaSondeo: when polls are asked, what the fold
// gets) and the synoptic, binds the synoptic to its widgets, and holds the
// menu handlers. Every handler the event loop calls runs inside the guard.
#include "link/BombaSondeo.h"
#include "link/Eventos.h"
#include "link/HiloEnlace.h"
#include "platform/Dispositivos.h"
#include "platform/PortMap.h"
#include "serial/TSyncCom.h"
#include "shell/Controles.h"
#include "shell/Guardia.h"
#include "shell/Superficie.h"
#include "synoptic/Sinoptico.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTimer;

namespace plcmon::link {
class TEnlace;
}
namespace plcmon::diagnostico {
class TModeloDiagnostico;
class TFuenteReproduccion;
class TReproductor;
class TVentanaDiagnostico;
} // namespace plcmon::diagnostico

namespace plcmon::shell {

class TDialogoPuertos;
class TForm2;
class TForm3;
class TForm4;

class TForm1 : public QMainWindow,
               private synoptic::ILamparas,
               private synoptic::IPanelEstado,
               private synoptic::ISondeo,
               private synoptic::IServicios {
    Q_OBJECT
  public:
    // EnLinea runs the exchanges inside the handlers that ask for them (tests
    // over the in-memory driver); the program uses its link thread.
    explicit TForm1(platform::CommDriver& driver,
                    link::THiloEnlace::Modo modo = link::THiloEnlace::Modo::Hilo, QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialogs, created after this window; shown by the menu handlers.
    void SetDialogos(TForm2* form2, TForm3* form3, TForm4* form4);
    // The port map that "Puertos serie" changes and Conectar reads (the
    // driver's), and where that dialog looks for devices. Without it the
    // dialog has nothing to show and Conectar's failures say less.
    void SetPuertos(platform::PortMap* puertos, platform::TRaices raices = {});
    // The settings remembered from the last run, applied now (after the
    // dialogs and the port map are set); then the command line's --port
    // (`orden`, this run only); then, when COM2 is still its default device
    // and that is no real port, the one USB adapter present, if there is
    // exactly one (Conectar looks again for a port still at its default). From here on the line settings, the
    // ports and "Mostrar Datos" are kept as they change. Windows that never call it keep nothing.
    void RecordarAjustes(const std::vector<platform::PortOption>& orden = {});
    // Plays a recording into the picture instead of polling a PLC.
    void Reproducir(diagnostico::TFuenteReproduccion fuente, const QString& nombre);
    bool Reproduciendo() const { return m_reproductor != nullptr; }
    // "Diagnóstico de la línea": made on first use, then shown again.
    diagnostico::TVentanaDiagnostico* Diagnostico() const { return m_diagnostico.get(); }
    // What the diagnostics keep from the start of the program, window or not.
    diagnostico::TModeloDiagnostico& ModeloDiagnostico() { return *m_modeloDiagnostico; }

    // Handlers (public so tests can drive them like the event loop does).
    void FormCreate();
    void Timer1mover();
    void Autores1Click();
    void Finalidad1Click();
    void Configurar1Click();
    void Recursos1Click();
    void Salir1Click();
    void cicloOn(QObject* Sender);
    void cicloOff(QObject* Sender);
    void Timer2ciclo();
    void PaintBox2Paint();
    void PaintBox1Paint();
    void PaintBox3Paint();
    void conectar1Click();
    void Desconectar1Click();
    void Inicializa1Click();
    void ModoMonitor1Click();
    void Modoprogram1Click();
    void Comunicar1Click();
    void ModoRun1Click();
    void Diagnostico1Click();
    void PuertosSerie1Click();
    // "Puertos serie" while it is shown (tests act on it), else null.
    TDialogoPuertos* DialogoPuertos() const { return m_dialogoPuertos; }

    serial::TSyncCom& Com() { return *m_com; }
    link::TEnlace& Enlace() { return *m_enlace; }
    link::THiloEnlace& Hilo() { return *m_hilo; }
    // The link's event stream: plug sinks (trace, diagnostics, ...) in here.
    link::TBusEventos& Eventos() { return m_eventos; }
    bool SondeoEnCurso() const { return m_bomba->EnCurso(); }
    synoptic::TSinoptico& Sinoptico() { return *m_sinoptico; }
    TGuardia& Guardia() { return *m_guardia; }
    TSuperficie* Image1() const { return m_image1; }
    TShape* Lampara(synoptic::Lampara l) const { return m_lamparas[static_cast<int>(l)]; }
    TEdit* Edit(int n) const { return m_edits[n - 1]; }
    QLabel* Label1() const { return m_label1; }
    QWidget* Panel1() const { return m_panel1; }
    TBiSwitch* BSciclo() const { return m_bsciclo; }
    QTimer* Timer1() const { return m_timer1; }
    QTimer* Timer2() const { return m_timer2; }
    // Replaces the system beep (tests count beeps).
    void SetPitido(std::function<void()> pitido) { m_pitido = std::move(pitido); }

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;

  private:
    // Keeps where the diagnostics window is (on hiding it, and at the end).
    void GuardarSitioDiagnostico();
    static bool EnPantalla(const QRect& sitio);

    // synoptic bindings
    void SetColor(synoptic::Lampara lampara, synoptic::TColor color) override;
    void SetTexto(synoptic::Campo campo, const std::string& texto) override;
    void SetColor(synoptic::Campo campo, synoptic::TColor color) override;
    bool SondeoCompleto(link::TImagenES& imagen) override;
    void MessageBeep(unsigned tipo) override;
    void SetTimer2(bool habilitado) override;
    int GetFreeSystemResources(int tipo) override;
    bool RecursosMarcado() override;

    void CrearImagenes();
    void CrearLamparas();
    void CrearPanel();
    void CrearMenu();
    QAction* Accion(QMenu* menu, const char* nombre, const QString& texto, bool habilitada,
                    void (TForm1::*handler)());
    void Guardado(void (TForm1::*handler)());
    void MenuConectado(bool conectado); // the entries that follow the connection state
    // COMn (0..7) stands for the one USB adapter present, when nothing
    // else was said of it and its default device is no real port (see
    // platform::ElegirAdaptadorInicial); `cuando` is for the trace.
    void Adivinar(int indice, const char* cuando);
    // The box's second line for a port that would not open, in words: which
    // device COMn is and what to do. Empty when there is nothing to add.
    std::string AvisoApertura(const Exception& fallo) const;
    bool PasoReproduccion(); // true at the end of the recording
    void FinReproduccion();
    void Recibir(const link::TResultado& resultado); // on this thread, from the link thread
    void Titulo();                                   // the caption, with what plays or that polls fail

    std::unique_ptr<serial::TSyncCom> m_com;
    std::unique_ptr<link::TEnlace> m_enlace;
    link::TBusEventos m_eventos;
    std::unique_ptr<link::THiloEnlace> m_hilo;
    std::unique_ptr<link::TBombaSondeo> m_bomba; // when polls are asked, and what the fold gets
    std::unique_ptr<synoptic::TSinoptico> m_sinoptico;
    std::array<std::unique_ptr<TBitmapQt>, 5> m_bitmaps;
    TGuardia* m_guardia = nullptr;

    TSuperficie* m_image1 = nullptr;
    std::array<TShape*, 6> m_lamparas{};
    QWidget* m_panel1 = nullptr;
    std::array<QGroupBox*, 4> m_groups{};
    std::array<TEdit*, 7> m_edits{};
    QLabel* m_label1 = nullptr;
    TBiSwitch* m_bsciclo = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;

  public:
    QMenu* Fichero1 = nullptr;
    QAction* Salir1 = nullptr;
    QMenu* Comunicaciones1 = nullptr;
    QAction* conectar1 = nullptr;
    QAction* Desconectar1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Configurar1 = nullptr;
    QAction* PuertosSerie1 = nullptr;
    QMenu* Automata1 = nullptr;
    QAction* Inicializa1 = nullptr;
    QMenu* ModoMonitor1 = nullptr;
    QAction* Comunicar1 = nullptr;
    QAction* Modoprogram1 = nullptr;
    QAction* N4 = nullptr;
    QAction* ModoRun1 = nullptr;
    QMenu* Informacion1 = nullptr;
    QAction* Recursos1 = nullptr;
    QAction* N2 = nullptr;
    QAction* Autores1 = nullptr;
    QAction* Finalidad1 = nullptr;
    QAction* Diagnostico1 = nullptr;

  private:
    TForm2* m_form2 = nullptr;
    TForm3* m_form3 = nullptr;
    TForm4* m_form4 = nullptr;
    platform::PortMap* m_puertos = nullptr;
    platform::TRaices m_raices;
    TDialogoPuertos* m_dialogoPuertos = nullptr;
    QElapsedTimer m_recursosEdad;
    int m_recursos = 0;
    bool m_mostrado = false;
    bool m_recordar = false; // keep the settings as they change
    std::unique_ptr<diagnostico::TModeloDiagnostico> m_modeloDiagnostico;
    std::unique_ptr<diagnostico::TVentanaDiagnostico> m_diagnostico;
    QString m_reproduciendo;    // the recording playing, empty: none
    bool m_sondeoFalla = false; // the last poll failed
    std::unique_ptr<diagnostico::TReproductor> m_reproductor;
    std::function<void()> m_pitido;
};

} // namespace plcmon::shell
