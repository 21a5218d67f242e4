#pragma once
// The main window's client area: a persistent 640 x 436 image (the "screen")
// that ticks draw sprites into and that paintEvent only copies to the window.
// Only a repaint by the window system (first show, restore) rebuilds it from
// the state, so the trail the sprites leave behind stays as drawn.
#include "synoptic/Interfaces.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace plcmon::shell {

// A sprite: the picture of one of the hidden Image controls.
class TBitmapQt : public synoptic::TBitmap {
  public:
    explicit TBitmapQt(QImage imagen) : m_imagen(std::move(imagen)) {}
    const QImage& Imagen() const { return m_imagen; }

  private:
    QImage m_imagen;
};

QRect RectCaja(synoptic::Caja caja); // the paint box's rectangle in the client area

class TSuperficie : public QWidget, public synoptic::ILienzo {
    Q_OBJECT
  public:
    TSuperficie(const QImage& fondo, QWidget* parent);

    void Dibujar(synoptic::Caja caja, int x, int y, const synoptic::TBitmap* sprite) override;

    // Rebuild the screen from the state: background, then what `repintar`
    // draws (the three paint handlers, in order), and show all of it.
    void Repintar();
    void SetRepintado(std::function<void()> repintar) { m_repintar = std::move(repintar); }

    const QImage& Pantalla() const { return m_pantalla; }
    QSize sizeHint() const override { return m_fondo.size(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    QImage m_fondo;
    QImage m_pantalla;
    std::function<void()> m_repintar;
};

} // namespace plcmon::shell
