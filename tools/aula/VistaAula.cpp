// The view's layout of tiles and rows, the keyboard's focus and the mouse.
#include "TextosAula.h"
#include "Ventana.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace plcmon::aula {

// Lays the stations out in a grid, finds the one under the mouse and moves the keyboard's focus
// between them. Two maps tie this together: m_visibles gives the model index at a position,
// m_posDe the position of a model index, or -1. SetVisibles rebuilds both but requests neither a
// repaint nor a new layout; Rehacer does that. No rectangle is stored: RectPos works it out from
// the current width, scale and mode. Clicks, keys and Tab move the focus through Mover, which
// records it as a position and a station name.
void TVistaAula::SetVisibles(std::vector<int> visibles) {
    m_visibles = std::move(visibles);
    m_posDe.assign(std::size_t(m_modelo.Cuenta()), -1);
    for (std::size_t k = 0; k < m_visibles.size(); ++k) {
        if (m_visibles[k] >= 0 && m_visibles[k] < m_modelo.Cuenta()) {
            m_posDe[std::size_t(m_visibles[k])] = int(k);
        }
    }
    // The keyboard stays on its station when the order changes or stations
    // come and go: by name, as the indices move.
    const int actual = m_nombreActual.isEmpty() ? -1 : m_modelo.Indice(m_nombreActual);
    // A station that is not shown gives -1 here but its name is kept, so the focus can return to
    // it later, unless the branch below or another move picks a new one first.
    m_actual = actual >= 0 && actual < int(m_posDe.size()) ? m_posDe[std::size_t(actual)] : -1;
    if (m_actual < 0 && !m_visibles.empty() && hasFocus()) {
        m_actual = 0;
        m_nombreActual = m_modelo.En(m_visibles[0]).nombre;
    }
}

void TVistaAula::SetFilas(bool filas) {
    if (m_filas != filas) {
        m_filas = filas;
        Rehacer();
    }
}

void TVistaAula::SetDesconocido(bool sinBroker, int generacion) {
    if (m_sinBroker != sinBroker || m_generacion != generacion) {
        m_sinBroker = sinBroker;
        m_generacion = generacion;
        update();
    }
}

bool TVistaAula::Desconocida(const TEstacionAula& e) const {
    // With m_generacion at 2, a station whose last state came in generation 1 stays unknown until
    // its own count reaches 2.
    return m_sinBroker || e.generacion < m_generacion;
}

QSize TVistaAula::Tam(bool filas, double escala) const {
    if (filas) {
        return {kAnchoFila, kAltoFila};
    }
    return {int(std::lround(kAncho * escala)), int(std::lround(kAlto * escala))};
}

int TVistaAula::Columnas(int ancho, bool filas, double escala) const {
    // The left margin comes off once and each column carries its own gap: at scale 1 a width of
    // 984 gives 976 / 244 = 4. The minimum of 1 keeps divisions by this count valid in a narrow
    // window.
    return std::max(1, (ancho - kMargen) / (Tam(filas, escala).width() + kMargen));
}

int TVistaAula::Hueco(bool filas) {
    return filas ? kHuecoFilas : kMargen;
}

int TVistaAula::AltoPara(int ancho, bool filas, double escala) const {
    const int columnas = Columnas(ancho, filas, escala);
    // An empty view still gets the height of one row. The division rounds up: 10 tiles in 4
    // columns take (10 + 3) / 4 = 3 rows, so 8 + 3 * 158 = 482 pixels at scale 1.
    const int n = std::max<int>(1, int(m_visibles.size()));
    const int filasDeTiles = (n + columnas - 1) / columnas;
    return kMargen + filasDeTiles * (Tam(filas, escala).height() + Hueco(filas));
}

double TVistaAula::EscalaQueCabe(const QSize& caja) const {
    // Rounded, not truncated, as the quotient may come out just below 16 in binary floating point.
    const int pasos = int(std::lround((kEscalaMaxima - kEscalaMinima) / kPasoEscala));
    for (int k = pasos; k >= 0; --k) {
        const double escala = kEscalaMinima + k * kPasoEscala;
        // The width needs its own test because Columnas returns 1 even when one tile is too wide:
        // at 1.6 a tile is 378 wide and needs 394 with its margins.
        if (kMargen + Tam(false, escala).width() + kMargen <= caja.width() &&
            AltoPara(caja.width(), false, escala) <= caja.height()) {
            return escala;
        }
    }
    return 0;
}

void TVistaAula::SetEscala(double escala) {
    // A 0 from EscalaQueCabe, where nothing fits, becomes kEscalaMinima here.
    escala = std::clamp(escala, kEscalaMinima, kEscalaMaxima);
    if (std::abs(escala - m_escala) > 1e-9) {
        m_escala = escala;
        HacerTiles();
        Rehacer();
    }
}

QSize TVistaAula::sizeHint() const {
    const int ancho = kMargen + 4 * (kAncho + kMargen);
    return {ancho, heightForWidth(ancho)};
}

QRect TVistaAula::RectPos(int pos) const {
    const int columnas = Columnas(width(), m_filas);
    const QSize t = Tam(m_filas, m_escala);
    // At scale 1, position 5 in 4 columns is column 1 of row 1: x = 8 + 244 = 252, y = 8 + 158 =
    // 166.
    return {kMargen + (pos % columnas) * (t.width() + kMargen),
            kMargen + (pos / columnas) * (t.height() + Hueco(m_filas)), t.width(), t.height()};
}

QRect TVistaAula::RectTile(int indice) const {
    if (indice < 0 || indice >= int(m_posDe.size()) || m_posDe[std::size_t(indice)] < 0) {
        return {};
    }
    return RectPos(m_posDe[std::size_t(indice)]);
}

int TVistaAula::TileEn(const QPoint& punto) const {
    const int columnas = Columnas(width(), m_filas);
    const int w = Tam(m_filas, m_escala).width() + kMargen;
    const int h = Tam(m_filas, m_escala).height() + Hueco(m_filas);
    if (punto.x() < kMargen || punto.y() < kMargen) {
        return -1;
    }
    const int c = (punto.x() - kMargen) / w;
    const int f = (punto.y() - kMargen) / h;
    const int pos = f * columnas + c;
    // The last test drops the gaps: at scale 1, x = 246 divides to column 0, but that tile ends at
    // 243.
    if (c >= columnas || pos >= int(m_visibles.size()) || !RectPos(pos).contains(punto)) {
        return -1;
    }
    return m_visibles[std::size_t(pos)];
}

int TVistaAula::Actual() const {
    return m_actual >= 0 && m_actual < int(m_visibles.size()) ? m_visibles[std::size_t(m_actual)] : -1;
}

void TVistaAula::SetActual(int indice) {
    if (indice >= 0 && indice < int(m_posDe.size()) && m_posDe[std::size_t(indice)] >= 0) {
        Mover(m_posDe[std::size_t(indice)]);
    }
}

void TVistaAula::Mover(int pos) {
    if (m_visibles.empty()) {
        return;
    }
    pos = std::clamp(pos, 0, int(m_visibles.size()) - 1);
    if (m_actual >= 0) {
        update(RectPos(m_actual).adjusted(-4, -4, 4, 4));
    }
    m_actual = pos;
    m_nombreActual = m_modelo.En(m_visibles[std::size_t(pos)]).nombre;
    update(RectPos(pos).adjusted(-4, -4, 4, 4));
    emit Mostrar(RectPos(pos));
}

void TVistaAula::Rehacer() {
    updateGeometry();
    update();
}

bool TVistaAula::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* ayuda = static_cast<QHelpEvent*>(event);
        const int i = TileEn(ayuda->pos());
        if (i >= 0) {
            // Every text of the tile in full, the elided ones among them.
            QToolTip::showText(ayuda->globalPos(), TextoCompleto(m_modelo.En(i)), this, RectTile(i));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void TVistaAula::mouseDoubleClickEvent(QMouseEvent* event) {
    const int i = TileEn(event->position().toPoint());
    if (i >= 0) {
        emit Abrir(i);
    }
}

void TVistaAula::mousePressEvent(QMouseEvent* event) {
    const int i = TileEn(event->position().toPoint());
    if (i >= 0) {
        SetActual(i);
    }
    QWidget::mousePressEvent(event);
}

void TVistaAula::keyPressEvent(QKeyEvent* event) {
    const int columnas = Columnas(width(), m_filas);
    // Mover clamps, so the keys need no bounds of their own: with 10 tiles in 4 columns, Down from
    // 7 asks for 11 and lands on 9. With no current tile, Right and Down must pick the first one
    // instead of stepping past it.
    const int pos = std::max(m_actual, 0);
    switch (event->key()) {
    case Qt::Key_Right:
        Mover(m_actual < 0 ? 0 : pos + 1);
        return;
    case Qt::Key_Left:
        Mover(pos - 1);
        return;
    case Qt::Key_Down:
        Mover(m_actual < 0 ? 0 : pos + columnas);
        return;
    case Qt::Key_Up:
        Mover(pos - columnas);
        return;
    case Qt::Key_Home:
        Mover(0);
        return;
    case Qt::Key_End:
        Mover(int(m_visibles.size()) - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (Actual() >= 0) {
            emit Abrir(Actual());
        }
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool TVistaAula::focusNextPrevChild(bool siguiente) {
    // Tab walks the tiles; past the last (or before the first) it leaves.
    const int pos = m_actual + (siguiente ? 1 : -1);
    if (m_actual >= 0 && pos >= 0 && pos < int(m_visibles.size())) {
        Mover(pos);
        return true;
    }
    return QWidget::focusNextPrevChild(siguiente);
}

void TVistaAula::focusInEvent(QFocusEvent* event) {
    if (m_actual < 0 && !m_visibles.empty()) {
        // Shift+Tab enters at the last tile, so walking backwards covers them all. Only the
        // position is set here; Mover below adds the name and has the tile scrolled into view.
        m_actual = event->reason() == Qt::BacktabFocusReason ? int(m_visibles.size()) - 1 : 0;
    }
    if (m_actual >= 0) {
        Mover(m_actual);
    }
    QWidget::focusInEvent(event);
}

void TVistaAula::focusOutEvent(QFocusEvent* event) {
    if (m_actual >= 0) {
        update(RectPos(m_actual).adjusted(-4, -4, 4, 4));
    }
    QWidget::focusOutEvent(event);
}

} // namespace plcmon::aula
