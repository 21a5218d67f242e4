#pragma once
// The teacher's overview: one tile per station in a stable order, refreshed
// by a timer from the subscriber's mailbox, and a timing diagram of a
// station's signals on a double click. A summary line and the list of the
// stations that need attention stay in view above the tiles, however many
// there are.
#include "ModeloAula.h"
#include "Suscriptor.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QTimer;

namespace plcmon::diagnostico {
class TDiagramaSenales;
}

namespace plcmon::aula {

// All tiles, painted by one widget: 300 stations are 300 rectangles, not
// 3000 child widgets. It shows the stations the window chose, in its order.
class TVistaAula : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAncho = 236;
    static constexpr int kAlto = 150;
    static constexpr int kAnchoFila = 356; // the compact row: light, name, step, lamps
    static constexpr int kAltoFila = 28;
    static constexpr int kMargen = 8;
    static constexpr int kHuecoFilas = 4; // between rows
    // The tiles follow the window between these sizes (kAncho x kAlto is
    // 1): as large as lets every station be seen, never so small that a
    // room cannot read it; below, the compact rows.
    static constexpr double kEscalaMinima = 0.8;
    static constexpr double kEscalaMaxima = 1.6;
    static constexpr double kPasoEscala = 0.05;
    static int Hueco(bool filas);

    explicit TVistaAula(const TModeloAula& modelo, QWidget* parent = nullptr);

    // Model indices in the order shown.
    void SetVisibles(std::vector<int> visibles);
    const std::vector<int>& Visibles() const { return m_visibles; }
    void SetFilas(bool filas);
    bool Filas() const { return m_filas; }
    // What is known is only the last state: the broker is gone, or this
    // connection has not yet brought the station's state again.
    void SetDesconocido(bool sinBroker, int generacion);
    bool Desconocida(const TEstacionAula& e) const;

    QRect RectTile(int indice) const;      // by model index; empty when not shown
    int TileEn(const QPoint& punto) const; // model index, -1: none
    int Actual() const;                    // the model index of the tile with the keyboard's focus, -1: none
    void SetActual(int indice);
    // The station count changed: new layout, everything repainted.
    void Rehacer();
    void RepintarTile(int indice) { update(RectTile(indice)); }
    // The tiles' size (1: kAncho x kAlto); the rows keep theirs.
    void SetEscala(double escala);
    double Escala() const { return m_escala; }
    // The largest scale, in kPasoEscala steps, at which every tile shown fits
    // in `caja` without scrolling; 0 when not even kEscalaMinima does.
    double EscalaQueCabe(const QSize& caja) const;
    // The columns and the height the tiles need at `ancho`, filas or not
    // (tiles at the current scale, or at `escala`).
    int Columnas(int ancho, bool filas) const { return Columnas(ancho, filas, m_escala); }
    int AltoPara(int ancho, bool filas) const { return AltoPara(ancho, filas, m_escala); }
    int Columnas(int ancho, bool filas, double escala) const;
    int AltoPara(int ancho, bool filas, double escala) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override { return AltoPara(ancho, m_filas); }
    QSize sizeHint() const override;

  signals:
    void Abrir(int indice);
    void Mostrar(const QRect& rect);     // the keyboard moved to a tile: scroll it into view
    void Pintada(const QRegion& region); // after each paint, for the benchmark's delay figure

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool siguiente) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QSize Tam(bool filas, double escala) const;
    void HacerTiles(); // the tiles' fonts and lamps at the current scale
    QRect RectPos(int pos) const;
    void Mover(int pos);
    void PintarTile(class QPainter& p, const TEstacionAula& e, const QRect& r, bool actual);
    void PintarFila(class QPainter& p, const TEstacionAula& e, const QRect& r, bool actual);
    QString TextoCompleto(const TEstacionAula& e) const;
    // Texts and lamps are laid out once and then only copied: 300 tiles 20
    // times a second would otherwise spend their time shaping text.
    const QStaticText& Texto(const QString& texto, const QFont& fuente, int ancho);
    const QPixmap& Rotulo(const QString& texto, const QFont& fuente, int ancho, const QColor& color);
    QPixmap Circulo(int diametro, const QColor& relleno, const QPen& borde) const;
    QPixmap Desconocido(int diametro) const;
    const QPixmap& Luz(const TEstacionAula& e, bool grande) const;
    const TModeloAula& m_modelo;
    std::vector<int> m_visibles;
    std::vector<int> m_posDe; // model index -> position shown, -1
    bool m_filas = false;
    double m_escala = 1.0;
    bool m_sinBroker = false;
    int m_generacion = 0;
    int m_actual = -1;      // position
    QString m_nombreActual; // its station: the focus follows it when the indices move
    QHash<QString, QStaticText> m_textos;
    QHash<QString, QPixmap> m_rotulos;
    QPixmap m_fondoFila[5]; // by light, and unknown
    QFont m_negrita;
    QFont m_fila;
    QFont m_negritaTile; // m_negrita and the font at the tiles' scale
    QFont m_fuenteTile;
    QPixmap m_lampVerde, m_lampRoja, m_lampApagada, m_lampOptica;
    QPixmap m_lampVerdeP, m_lampRojaP, m_lampApagadaP;
    QPixmap m_sem[4], m_semP[4], m_semDesconocido, m_semDesconocidoP;
};

class TDialogoSenales : public QDialog {
    Q_OBJECT
  public:
    TDialogoSenales(const TEstacionAula& estacion, QWidget* parent = nullptr);
    void Anadir(const TMuestraAula& muestra);
    // Time passes on the right edge: the newest image's time plus what has
    // elapsed here since it came.
    void Avanzar();
    // Polling stopped or came back: the same values, another poll row.
    void CambioSondeo(const link::TImagenES& imagen, bool sondeando);
    diagnostico::TDiagramaSenales* Diagrama() const { return m_diagrama; }

  private:
    std::int64_t Ahora() const;
    diagnostico::TDiagramaSenales* m_diagrama = nullptr;
    std::int64_t m_ultimaT = 0;
    std::int64_t m_llegada = 0; // local ms since the epoch when it came
    bool m_hay = false;
};

// What the window is told of its broker connection on each tick.
struct TEstadoBroker {
    QString texto;         // for the status bar
    bool conectado = true; // false: the states shown are only the last ones known
    int conexiones = 0;    // connections so far: a new one brings every state again
};

class TVentanaAula : public QMainWindow {
    Q_OBJECT
  public:
    // ms: the most the picture lags the mailbox. 25 frames a second keep a
    // change's delay to the screen within 60 ms at the 95th percentile with
    // 300 stations, for some half the painting of 40 frames a second.
    static constexpr int kRefresco = 40;
    // The broker sends every station's will as it stops: "off line" states
    // this shortly before the loss are taken back.
    static constexpr int kVentanaFinBroker = 2000;

    enum class Disposicion { Automatica, Mosaico, Filas };

    // `estadoBroker` tells the connection on each tick; may be empty (always
    // connected). `grupo`: the group shown at first, empty for all.
    TVentanaAula(TBuzon& buzon, std::function<TEstadoBroker()> estadoBroker, const QString& grupo = {},
                 QWidget* parent = nullptr);

    const TModeloAula& Modelo() const { return m_modelo; }
    TVistaAula* Vista() const { return m_vista; }
    TDialogoSenales* Dialogo(const QString& estacion) const;
    QLabel* Resumen() const { return m_resumen; }
    QLabel* Atencion() const { return m_atencion; }
    QLabel* AvisoBroker() const { return m_avisoBroker; }
    QComboBox* SelectorGrupo() const { return m_grupo; }
    QCheckBox* ProblemasPrimero() const { return m_problemasPrimero; }
    void SetDisposicion(Disposicion disposicion);
    void SetGrupo(const QString& grupo); // empty: all

  public slots:
    // The timer's work: the mailbox into the model, the changed tiles repainted.
    void Refrescar();
    void AbrirSenales(int indice);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* objeto, QEvent* event) override;

  private:
    void Ordenar(); // which stations are shown, in which order
    void Resumir(); // the summary and the attention list
    void Ajustar(); // the window's size to its tiles, until the teacher chose one
    void ElegirFilas();
    TBuzon& m_buzon;
    std::function<TEstadoBroker()> m_estadoBroker;
    TModeloAula m_modelo;
    TVistaAula* m_vista = nullptr;
    QScrollArea* m_desplazable = nullptr;
    QLabel* m_resumen = nullptr;
    QLabel* m_atencion = nullptr;
    QLabel* m_avisoBroker = nullptr;
    QLabel* m_avisoFuera = nullptr;
    QComboBox* m_grupo = nullptr;
    QComboBox* m_selectorVista = nullptr;
    QCheckBox* m_problemasPrimero = nullptr;
    QLabel* m_estado = nullptr;
    QTimer* m_timer = nullptr;
    QHash<QString, QPointer<TDialogoSenales>> m_dialogos;
    std::vector<std::uint64_t> m_pintado; // each tile's change count when last scheduled
    std::vector<int> m_colores;           // each station's light when last ordered
    QString m_grupoPedido;
    bool m_sinBroker = false;
    bool m_huboBroker = false;
    bool m_resumir = true; // the summary and the attention list are out of date
    QSize m_tamanoPedido;
    bool m_tamanoElegido = false;
    std::int64_t m_reloj0 = 0;
};

} // namespace plcmon::aula
