#pragma once
// TForm1: the main window. It builds its widgets (Form1Diseno.cpp lays them
// out as the stored form does), wires its menu in one place (CrearMenu),
// binds the synoptic to its widgets and shows what the station (TPuesto)
// tells it: the polls the fold takes, the failures the guard boxes. Every
// handler the event loop calls runs inside the guard. It never touches the
// port: what the menu asks goes to the station.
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
struct TResultado;
}
namespace plcmon::platform {
struct PortOption;
}
namespace plcmon::diagnostico {
class TFuenteReproduccion;
class TVentanaDiagnostico;
} // namespace plcmon::diagnostico

namespace plcmon::shell {

class TDialogoPuertos;
class TForm2;
class TForm3;
class TForm4;
class TPuesto;

class TForm1 : public QMainWindow,
               private synoptic::ILamparas,
               private synoptic::IPanelEstado,
               private synoptic::ISondeo,
               private synoptic::IServicios {
    Q_OBJECT
  public:
    // `puesto` outlives the window.
    explicit TForm1(TPuesto& puesto, QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialogs, created after this window; shown by the menu handlers.
    void SetDialogos(TForm2* form2, TForm3* form3, TForm4* form4);
    // The settings remembered from the last run, applied now (after the
    // dialogs and the station's port map are set), with the command line's
    // --port (`orden`, this run only); see TPuesto::Recordar. From here on
    // the line settings, the ports, "Mostrar Datos" and the diagnostics
    // window's place are kept as they change. Windows that never call it
    // keep nothing.
    void RecordarAjustes(const std::vector<platform::PortOption>& orden = {});
    // Plays a recording into the picture instead of polling a PLC.
    void Reproducir(diagnostico::TFuenteReproduccion fuente, const QString& nombre);
    bool Reproduciendo() const;
    // "Diagnóstico de la línea": made on first use, then shown again.
    diagnostico::TVentanaDiagnostico* Diagnostico() const { return m_diagnostico.get(); }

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

    bool SondeoEnCurso() const;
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

    // The menu, by the stored names.
    QMenu* Fichero1() const { return m_menu.Fichero1; }
    QAction* Salir1() const { return m_menu.Salir1; }
    QMenu* Comunicaciones1() const { return m_menu.Comunicaciones1; }
    QAction* conectar1() const { return m_menu.conectar1; }
    QAction* Desconectar1() const { return m_menu.Desconectar1; }
    QAction* N1() const { return m_menu.N1; }
    QAction* Configurar1() const { return m_menu.Configurar1; }
    QAction* PuertosSerie1() const { return m_menu.PuertosSerie1; }
    QMenu* Automata1() const { return m_menu.Automata1; }
    QAction* Inicializa1() const { return m_menu.Inicializa1; }
    QMenu* ModoMonitor1() const { return m_menu.ModoMonitor1; }
    QAction* Comunicar1() const { return m_menu.Comunicar1; }
    QAction* Modoprogram1() const { return m_menu.Modoprogram1; }
    QAction* N4() const { return m_menu.N4; }
    QAction* ModoRun1() const { return m_menu.ModoRun1; }
    QMenu* Informacion1() const { return m_menu.Informacion1; }
    QAction* Recursos1() const { return m_menu.Recursos1; }
    QAction* N2() const { return m_menu.N2; }
    QAction* Autores1() const { return m_menu.Autores1; }
    QAction* Finalidad1() const { return m_menu.Finalidad1; }
    QAction* Diagnostico1() const { return m_menu.Diagnostico1; }

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;

  private:
    // synoptic bindings
    void SetColor(synoptic::Lampara lampara, synoptic::TColor color) override;
    void SetTexto(synoptic::Campo campo, const std::string& texto) override;
    void SetColor(synoptic::Campo campo, synoptic::TColor color) override;
    bool SondeoCompleto(link::TImagenES& imagen) override;
    void MessageBeep(unsigned tipo) override;
    void SetTimer2(bool habilitado) override;
    int GetFreeSystemResources(int tipo) override;
    bool RecursosMarcado() override;

    // The stored form's components (Form1Diseno.cpp).
    void CrearImagenes();
    void CrearLamparas();
    void CrearPanel();
    void CrearCiclo();
    void CrearTimers();
    void CrearMenu();
    QAction* Accion(QMenu* menu, const char* nombre, const QString& texto, bool habilitada,
                    void (TForm1::*handler)());
    void Guardado(void (TForm1::*handler)());
    void MenuConectado(bool conectado); // the entries that follow the connection state

    // What the station tells: each poll of this generation as the pump takes
    // it, and a menu command's result (on this thread).
    void Sondeado(const link::TResultado& resultado);
    void OrdenTerminada(const link::TResultado& resultado);
    bool Sondear() const; // the link is to be polled: polling on, no replay
    void FinReproduccion();
    void Titulo(); // the caption, with what plays or that polls fail
    // Keeps where the diagnostics window is (on hiding it, and at the end).
    void GuardarSitioDiagnostico();
    static bool EnPantalla(const QRect& sitio);

    TPuesto& m_puesto;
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

    struct TMenu {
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
    } m_menu;

    TForm2* m_form2 = nullptr;
    TForm3* m_form3 = nullptr;
    TForm4* m_form4 = nullptr;
    TDialogoPuertos* m_dialogoPuertos = nullptr;
    QElapsedTimer m_recursosEdad;
    int m_recursos = 0;
    bool m_mostrado = false;
    bool m_recordar = false; // keep the settings as they change
    std::unique_ptr<diagnostico::TVentanaDiagnostico> m_diagnostico;
    QString m_reproduciendo;    // the recording playing, empty: none
    bool m_sondeoFalla = false; // the last poll failed
    std::function<void()> m_pitido;
};

} // namespace plcmon::shell
