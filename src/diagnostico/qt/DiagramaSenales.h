#pragma once
// A scrolling timing diagram of the thirteen signals of the I/O image: the
// inputs and the outputs in two groups, each row labelled with its name and
// PLC bit, a poll row on top, a time grid, and a cursor that reads out the
// time and every value under it. Self-contained: feed it samples and it
// keeps what the longest window needs.
#include "link/ImagenES.h"

#include <QWidget>

#include <cstdint>
#include <deque>

namespace plcmon::diagnostico {

class TDiagramaSenales : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::uint32_t kVentanaMinima = 2000;   // ms
    static constexpr std::uint32_t kVentanaMaxima = 600000; // ms
    static constexpr std::uint32_t kVentanaInicial = 20000; // ms

    explicit TDiagramaSenales(QWidget* parent = nullptr);

    // The signals from `ms` (a 32-bit tick, it may wrap) on; `sondeando`
    // false draws the time as "no poll succeeding" (values held).
    void Anadir(std::uint32_t ms, const link::TImagenES& imagen, bool sondeando);
    // Moves the right edge to `ms` with no new sample (time passes);
    // `epoca`, when not 0, is its time of day (ms since the epoch), which the
    // cursor then reads out.
    void SetAhora(std::uint32_t ms, std::int64_t epoca = 0);
    // The time shown, clamped to 2 s .. 10 min.
    void SetVentana(std::uint32_t ms);
    std::uint32_t Ventana() const { return m_ventana; }
    void Limpiar();
    // Changes kept: what the longest window needs, however long the run.
    std::size_t Cambios() const { return m_puntos.size(); }

    // "EntradaMarcha 000.00" ... "SalidaVenturi 100.05", in BitsES() order.
    static QString Etiqueta(int senal);

    // What the cursor reads at a widget x: the time before the right edge and
    // the values then. `valida` is false left of the plot or before any sample.
    struct TLectura {
        bool valida = false;
        std::int64_t atras = 0; // ms before the right edge
        link::TImagenES imagen;
        bool sondeando = false;
    };
    TLectura LecturaEn(int x) const;
    // The read-out the cursor shows now, empty without a cursor.
    QString TextoCursor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void VentanaCambiada(std::uint32_t ms);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct TPunto {
        std::int64_t t;
        std::uint16_t bits;
        bool sondeando;
    };
    struct TGeometria {
        int izquierda, derecha, arriba, alto; // plot area
        int filaSondeo;                       // top of the poll row
        int filas[13];                        // top of each signal row
        int altoFila;
    };
    TGeometria Geometria() const;
    std::int64_t Desenvolver(std::uint32_t ms);
    void Zoom(int pasos);
    void MedirEtiquetas();
    // The plot and its time axis: what scrolling repaints.
    QRect ZonaMovil() const;
    void Desplazado();
    void Repintar();
    const TPunto* PuntoEn(std::int64_t t) const;
    QString Lectura(const TLectura& l) const;
    // The cursor's time: the time of day when known, and how long ago.
    QString TiempoCursor(const TLectura& l) const;

    std::deque<TPunto> m_puntos; // only the changes
    bool m_hayTiempo = false;
    std::uint32_t m_crudo = 0;     // last tick seen
    std::int64_t m_ahora = 0;      // the right edge, on an unwrapped count
    std::int64_t m_pintado = 0;    // the right edge when last painted
    std::int64_t m_epocaAhora = 0; // time of day of the right edge, 0: not known
    std::uint32_t m_ventana = kVentanaInicial;
    int m_cursor = -1; // widget x of the cursor, -1: none
    int m_anchoEtiquetas = 0;
};

} // namespace plcmon::diagnostico
