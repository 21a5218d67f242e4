#pragma once
// The teacher's overview: one tile per station in a stable order, refreshed
// by a timer from the subscriber's mailbox, and a timing diagram of a
// station's signals on a double click.
#include "Modelo.h"
#include "Suscriptor.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace plcmon::diagnostico {
class TDiagramaSenales;
}

namespace plcmon::aula {

// All tiles, painted by one widget: 30 stations are 30 rectangles, not 300 child widgets.
class TVistaAula : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kAncho = 236;
    static constexpr int kAlto = 150;
    static constexpr int kMargen = 8;

    explicit TVistaAula(const TModeloAula& modelo, QWidget* parent = nullptr);

    QRect RectTile(int indice) const;
    int TileEn(const QPoint& punto) const; // -1: none
    // The station count changed: new layout, everything repainted.
    void Rehacer();
    void RepintarTile(int indice) { update(RectTile(indice)); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;

  signals:
    void Abrir(int indice);
    void Pintada(); // after each paint, for the benchmark's delay figure

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int Columnas(int ancho) const;
    void PintarTile(class QPainter& p, const TEstacionAula& e, const QRect& r);
    // Texts and lamps are laid out once and then only copied: 30 tiles 20
    // times a second would otherwise spend their time shaping text.
    const QStaticText& Texto(const QString& texto, bool negrita, int ancho);
    QPixmap Circulo(int diametro, const QColor& relleno, const QPen& borde) const;
    const TModeloAula& m_modelo;
    QHash<QString, QStaticText> m_textos;
    QFont m_negrita;
    QPixmap m_lampVerde, m_lampRoja, m_lampApagada, m_lampOptica;
    QPixmap m_semVerde, m_semRojo, m_semGris;
};

class TDialogoSenales : public QDialog {
    Q_OBJECT
  public:
    TDialogoSenales(const TEstacionAula& estacion, QWidget* parent = nullptr);
    void Anadir(const TMuestra& muestra);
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

class TVentanaAula : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kRefresco = 50; // ms: the most the picture lags the mailbox

    // `estadoBroker` gives the status bar's connection text; may be empty.
    TVentanaAula(TBuzon& buzon, std::function<QString()> estadoBroker, QWidget* parent = nullptr);

    const TModeloAula& Modelo() const { return m_modelo; }
    TVistaAula* Vista() const { return m_vista; }
    TDialogoSenales* Dialogo(const QString& estacion) const;

  public slots:
    // The timer's work: the mailbox into the model, the changed tiles repainted.
    void Refrescar();
    void AbrirSenales(int indice);

  private:
    TBuzon& m_buzon;
    std::function<QString()> m_estadoBroker;
    TModeloAula m_modelo;
    TVistaAula* m_vista = nullptr;
    QLabel* m_estado = nullptr;
    QTimer* m_timer = nullptr;
    QHash<QString, QPointer<TDialogoSenales>> m_dialogos;
    std::vector<std::uint64_t> m_pintado; // each tile's change count when last scheduled
};

} // namespace plcmon::aula
