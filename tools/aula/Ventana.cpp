#include "Ventana.h"

#include "diagnostico/qt/DiagramaSenales.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plcmon::aula {

namespace {

// The main window's lamp colours: green on, red off.
const QColor kVerde(0, 255, 0);
const QColor kRojo(255, 0, 0);
const QColor kApagado(200, 200, 200);

QColor ColorSemaforo(Semaforo s) {
    switch (s) {
    case Semaforo::Verde:
        return QColor(0, 170, 0);
    case Semaforo::Rojo:
        return QColor(210, 0, 0);
    case Semaforo::Ambar:
        return QColor(235, 150, 0);
    case Semaforo::Gris:
        break;
    }
    return QColor(150, 150, 150);
}

// Problems first: failing, then not polling, then gone.
int Gravedad(Semaforo s) {
    switch (s) {
    case Semaforo::Rojo:
        return 0;
    case Semaforo::Ambar:
        return 1;
    case Semaforo::Gris:
        return 2;
    case Semaforo::Verde:
        break;
    }
    return 3;
}

QString TextoSituacion(const TEstacionAula& e) {
    if (!e.hayEstado) {
        return QStringLiteral("sin estado");
    }
    if (!e.enLinea) {
        return QStringLiteral("fuera de línea");
    }
    if (e.sondeando) {
        return QStringLiteral("en línea, sondeando");
    }
    if (Color(e) == Semaforo::Rojo) {
        return QStringLiteral("en línea, los sondeos fallan");
    }
    return e.abierto ? QStringLiteral("en línea, sin sondeo") : QStringLiteral("en línea, puerto cerrado");
}

QString TextoBreve(Semaforo s) {
    switch (s) {
    case Semaforo::Rojo:
        return QStringLiteral("fallan los sondeos");
    case Semaforo::Ambar:
        return QStringLiteral("sin sondeo");
    case Semaforo::Gris:
        return QStringLiteral("fuera de línea");
    case Semaforo::Verde:
        break;
    }
    return QStringLiteral("sondeando");
}

struct TLampara {
    const char* rotulo;
    bool link::TImagenES::*campo; // null: no input bit
};
// The six sensors of the picture; the optical detector has no PLC input.
constexpr TLampara kLamparas[] = {
    {"A0", &link::TImagenES::EntradaA0},           {"A1", &link::TImagenES::EntradaA1},
    {"B0", &link::TImagenES::EntradaB0},           {"B1", &link::TImagenES::EntradaB1},
    {"FC", &link::TImagenES::EntradaFinalCarrera}, {"Ópt.", nullptr},
};

std::int64_t AhoraEpocaMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString TextoLinea(const TEstacionAula& e) {
    QString linea = QStringLiteral("—");
    if (e.hayLinea && e.abierto) {
        linea = QString::number(e.sondeosPorSegundo, 'f', 1) + QStringLiteral(" sondeos/s");
        if (e.vuelta) {
            linea +=
                QStringLiteral(" · vuelta ") + QString::number(*e.vuelta, 'f', 0) + QStringLiteral(" ms");
        }
    }
    return linea;
}

QString TextoFallo(const TEstacionAula& e) {
    return e.ultimoFallo.isEmpty() ? QStringLiteral("Sin fallos")
                                   : QStringLiteral("Último fallo: ") + e.ultimoFallo;
}

} // namespace

// --- tiles ------------------------------------------------------------------

TVistaAula::TVistaAula(const TModeloAula& modelo, QWidget* parent) : QWidget(parent), m_modelo(modelo) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Estaciones"));
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    m_negrita = font();
    m_negrita.setBold(true);
    m_negrita.setPointSizeF(font().pointSizeF() * 1.15);
    // Rows are read from the back of a room: bold and a size up.
    m_fila = m_negrita;
    const QPen negro(Qt::black, 1);
    m_lampVerde = Circulo(16, kVerde, negro);
    m_lampRoja = Circulo(16, kRojo, negro);
    m_lampApagada = Circulo(16, kApagado, negro);
    m_lampOptica = Circulo(16, Qt::white, QPen(Qt::gray, 1, Qt::DashLine));
    m_lampVerdeP = Circulo(14, kVerde, negro);
    m_lampRojaP = Circulo(14, kRojo, negro);
    m_lampApagadaP = Circulo(14, kApagado, negro);
    for (aula::Semaforo s : {Semaforo::Verde, Semaforo::Rojo, Semaforo::Ambar, Semaforo::Gris}) {
        m_sem[int(s)] = Circulo(14, ColorSemaforo(s), negro);
        m_semP[int(s)] = Circulo(16, ColorSemaforo(s), negro);
    }
    // Unknown: an outlined light with a question mark, whatever it was.
    for (auto [pm, d] : {std::pair{&m_semDesconocido, 14}, std::pair{&m_semDesconocidoP, 16}}) {
        *pm = Circulo(d, Qt::white, QPen(QColor(90, 90, 90), 1, Qt::DashLine));
        QPainter p(pm);
        QFont f = m_negrita;
        f.setPixelSize(d - 4);
        p.setFont(f);
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRect(0, 0, d, d), Qt::AlignCenter, QStringLiteral("?"));
    }
}

const QPixmap& TVistaAula::Rotulo(const QString& texto, const QFont& fuente, int ancho, const QColor& color) {
    QString clave = texto;
    clave += QChar(fuente.bold() ? u'\x01' : u'\x02');
    clave += color.name() + u'/' + QString::number(ancho);
    auto it = m_rotulos.find(clave);
    if (it == m_rotulos.end()) {
        if (m_rotulos.size() > 8192) {
            m_rotulos.clear();
        }
        // A row's texts as pictures: copying one costs far less than laying
        // out its glyphs, 6000 rows a second at the worst.
        const QFontMetrics fm(fuente);
        const QString cortado = fm.elidedText(texto, Qt::ElideRight, ancho);
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(std::max(1, fm.horizontalAdvance(cortado)), fm.height()) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter pp(&pm);
        pp.setFont(fuente);
        pp.setPen(color);
        pp.drawText(QPointF(0, fm.ascent()), cortado);
        it = m_rotulos.insert(clave, pm);
    }
    return it.value();
}

QPixmap TVistaAula::Circulo(int diametro, const QColor& relleno, const QPen& borde) const {
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(QSize(diametro, diametro) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(borde);
    p.setBrush(relleno);
    p.drawEllipse(QRectF(0.5, 0.5, diametro - 1, diametro - 1));
    return pm;
}

const QPixmap& TVistaAula::Luz(const TEstacionAula& e, bool grande) const {
    if (Desconocida(e)) {
        return grande ? m_semDesconocidoP : m_semDesconocido;
    }
    return grande ? m_semP[int(Color(e))] : m_sem[int(Color(e))];
}

const QStaticText& TVistaAula::Texto(const QString& texto, const QFont& fuente, int ancho) {
    QString clave = texto;
    clave += QChar(fuente.bold() ? u'\x01' : u'\x02');
    clave += QString::number(fuente.pointSizeF()) + u'/' + QString::number(ancho);
    auto it = m_textos.find(clave);
    if (it == m_textos.end()) {
        if (m_textos.size() > 8192) { // failure texts come and go
            m_textos.clear();
        }
        QStaticText st(QFontMetrics(fuente).elidedText(texto, Qt::ElideRight, ancho));
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), fuente);
        it = m_textos.insert(clave, st);
    }
    return it.value();
}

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
    return m_sinBroker || e.generacion < m_generacion;
}

int TVistaAula::Columnas(int ancho, bool filas) const {
    const int w = filas ? kAnchoFila : kAncho;
    return std::max(1, (ancho - kMargen) / (w + kMargen));
}

int TVistaAula::Hueco(bool filas) {
    return filas ? kHuecoFilas : kMargen;
}

int TVistaAula::AltoPara(int ancho, bool filas) const {
    const int columnas = Columnas(ancho, filas);
    const int n = std::max<int>(1, int(m_visibles.size()));
    const int filasDeTiles = (n + columnas - 1) / columnas;
    return kMargen + filasDeTiles * ((filas ? kAltoFila : kAlto) + Hueco(filas));
}

QSize TVistaAula::sizeHint() const {
    const int ancho = kMargen + 4 * (kAncho + kMargen);
    return {ancho, heightForWidth(ancho)};
}

QRect TVistaAula::RectPos(int pos) const {
    const int columnas = Columnas(width(), m_filas);
    const int w = m_filas ? kAnchoFila : kAncho;
    const int h = m_filas ? kAltoFila : kAlto;
    return {kMargen + (pos % columnas) * (w + kMargen), kMargen + (pos / columnas) * (h + Hueco(m_filas)), w,
            h};
}

QRect TVistaAula::RectTile(int indice) const {
    if (indice < 0 || indice >= int(m_posDe.size()) || m_posDe[std::size_t(indice)] < 0) {
        return {};
    }
    return RectPos(m_posDe[std::size_t(indice)]);
}

int TVistaAula::TileEn(const QPoint& punto) const {
    const int columnas = Columnas(width(), m_filas);
    const int w = (m_filas ? kAnchoFila : kAncho) + kMargen;
    const int h = (m_filas ? kAltoFila : kAlto) + Hueco(m_filas);
    if (punto.x() < kMargen || punto.y() < kMargen) {
        return -1;
    }
    const int c = (punto.x() - kMargen) / w;
    const int f = (punto.y() - kMargen) / h;
    const int pos = f * columnas + c;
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

void TVistaAula::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the background between the tiles: a full fill at 20 frames a
    // second costs more than all the tiles together.
    // The tiles painted, in one region at the end: subtracting them one by
    // one from the damage costs more than painting them.
    std::vector<QRect> pintados;
    pintados.reserve(64);
    QRect marco;
    const QRect caja = event->rect();
    for (int pos = 0; pos < int(m_visibles.size()); ++pos) {
        const QRect r = RectPos(pos);
        if (r.top() > caja.bottom()) {
            break;
        }
        const bool actual = pos == m_actual && hasFocus();
        const QRect conMarco = actual ? r.adjusted(-3, -3, 3, 3) : r;
        if (event->region().intersects(conMarco)) {
            if (actual) {
                p.fillRect(conMarco, palette().window());
            }
            const TEstacionAula& e = m_modelo.En(m_visibles[std::size_t(pos)]);
            if (m_filas) {
                PintarFila(p, e, r, actual);
            } else {
                PintarTile(p, e, r, actual);
            }
            pintados.push_back(r); // a grid: already in the bands setRects wants
            if (actual) {
                marco = conMarco;
            }
        }
    }
    QRegion tiles;
    tiles.setRects(pintados.data(), int(pintados.size()));
    if (!marco.isNull()) {
        tiles += marco;
    }
    for (const QRect& r : event->region() - tiles) {
        p.fillRect(r, palette().window());
    }
    if (m_visibles.empty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(kMargen, kMargen, -kMargen, -kMargen), Qt::AlignLeft | Qt::AlignTop,
                   m_modelo.Cuenta() == 0 ? QStringLiteral("Esperando a que publique alguna estación…")
                                          : QStringLiteral("Ninguna estación de este grupo."));
    }
    emit Pintada(event->region());
}

void TVistaAula::PintarTile(QPainter& p, const TEstacionAula& e, const QRect& r, bool actual) {
    const aula::Semaforo s = Color(e);
    const bool desconocida = Desconocida(e);
    p.fillRect(r, desconocida ? QColor(238, 238, 238) : QColor(Qt::white));
    p.setPen(desconocida ? QPen(QColor(120, 120, 120), 2, Qt::DashLine) : QPen(ColorSemaforo(s), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -1, -1));
    if (actual) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(r.adjusted(-2, -2, 2, 2));
    }
    p.drawPixmap(r.x() + 10, r.y() + 10, Luz(e, false));

    const int ancho = r.width() - 20;
    p.setFont(m_negrita);
    p.setPen(Qt::black);
    p.drawStaticText(r.x() + 32, r.y() + 8, Texto(e.nombre, m_negrita, r.width() - 40));
    p.setFont(font());
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    if (desconocida) {
        situacion = QStringLiteral("¿? último: ") + situacion;
    }
    p.setPen(QColor(60, 60, 60));
    p.drawStaticText(r.x() + 10, r.y() + 29, Texto(situacion, font(), ancho));

    // The six lamps and the step: grey while nothing current is known (no
    // poll succeeding, or the station gone).
    const bool vivas = e.hayImagen && s == Semaforo::Verde;
    p.setPen(Qt::black);
    for (int k = 0; k < 6; ++k) {
        const int x = r.x() + 14 + k * 37;
        const bool link::TImagenES::*campo = kLamparas[k].campo;
        p.drawPixmap(x, r.y() + 50,
                     campo == nullptr
                         ? m_lampOptica
                         : (!vivas ? m_lampApagada : (e.imagen.*campo ? m_lampVerde : m_lampRoja)));
        const QStaticText& rotulo = Texto(QString::fromUtf8(kLamparas[k].rotulo), font(), 40);
        p.drawStaticText(x + 8 - int(rotulo.size().width() / 2), r.y() + 68, rotulo);
    }

    const QString paso = vivas ? Paso(e.imagen) : QStringLiteral("—");
    p.drawStaticText(r.x() + 10, r.y() + 87, Texto(QStringLiteral("Paso: ") + paso, font(), ancho));
    p.drawStaticText(r.x() + 10, r.y() + 105, Texto(TextoLinea(e), font(), ancho));
    p.setPen(e.ultimoFallo.isEmpty() ? QColor(60, 60, 60) : QColor(170, 0, 0));
    p.drawStaticText(r.x() + 10, r.y() + 123, Texto(TextoFallo(e), font(), ancho));
}

void TVistaAula::PintarFila(QPainter& p, const TEstacionAula& e, const QRect& r, bool actual) {
    const aula::Semaforo s = Color(e);
    const bool desconocida = Desconocida(e);
    // The row's ground, border and bar, one picture for each light.
    QPixmap& fondo = m_fondoFila[desconocida ? 4 : int(s)];
    if (fondo.isNull()) {
        const qreal dpr = devicePixelRatioF();
        fondo = QPixmap(r.size() * dpr);
        fondo.setDevicePixelRatio(dpr);
        QPainter f(&fondo);
        const QRect caja(QPoint(0, 0), r.size());
        f.fillRect(caja, desconocida ? QColor(238, 238, 238) : QColor(Qt::white));
        // A wide bar of the light's colour on the left reads across a room.
        f.fillRect(QRect(0, 0, 5, r.height()), desconocida ? QColor(160, 160, 160) : ColorSemaforo(s));
        f.setPen(desconocida ? QPen(QColor(120, 120, 120), 1, Qt::DashLine) : QPen(ColorSemaforo(s), 1));
        f.setBrush(Qt::NoBrush);
        f.drawRect(caja.adjusted(0, 0, -1, -1));
    }
    p.drawPixmap(r.topLeft(), fondo);
    if (actual) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(r.adjusted(-2, -2, 2, 2));
    }
    const int cy = r.y() + (r.height() - 16) / 2;
    p.drawPixmap(r.x() + 9, cy, Luz(e, true));
    const QPixmap& nombre = Rotulo(e.nombre, m_fila, 92, Qt::black);
    p.drawPixmap(r.x() + 30, r.y() + (r.height() - int(nombre.deviceIndependentSize().height())) / 2, nombre);
    const bool vivas = e.hayImagen && s == Semaforo::Verde;
    QString paso = vivas ? Paso(e.imagen) : (desconocida ? QStringLiteral("¿?") : TextoBreve(s));
    const QPixmap& tPaso = Rotulo(
        paso, font(), 120, s == Semaforo::Rojo && !desconocida ? QColor(170, 0, 0) : QColor(40, 40, 40));
    p.drawPixmap(r.x() + 126, r.y() + (r.height() - int(tPaso.deviceIndependentSize().height())) / 2, tPaso);
    for (int k = 0; k < 5; ++k) {
        const bool link::TImagenES::*campo = kLamparas[k].campo;
        p.drawPixmap(r.x() + 252 + k * 20, cy + 1,
                     !vivas ? m_lampApagadaP : (e.imagen.*campo ? m_lampVerdeP : m_lampRojaP));
    }
}

QString TVistaAula::TextoCompleto(const TEstacionAula& e) const {
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    if (Desconocida(e)) {
        situacion = QStringLiteral("Estado desconocido; el último conocido: ") + situacion;
    }
    const bool vivas = e.hayImagen && Color(e) == Semaforo::Verde;
    QStringList lineas = {e.nombre, situacion,
                          QStringLiteral("Paso: ") + (vivas ? Paso(e.imagen) : QStringLiteral("—")),
                          TextoLinea(e), TextoFallo(e)};
    if (!e.version.isEmpty()) {
        lineas << QStringLiteral("plcmon ") + e.version;
    }
    return lineas.join(u'\n');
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

// --- the timing diagram of one station -----------------------------------------

TDialogoSenales::TDialogoSenales(const TEstacionAula& estacion, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Señales de %1").arg(estacion.nombre));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* capa = new QVBoxLayout(this);
    m_diagrama = new diagnostico::TDiagramaSenales(this);
    capa->addWidget(m_diagrama);
    for (const TMuestraAula& m : estacion.historia) {
        Anadir(m);
    }
    resize(900, 520);
}

void TDialogoSenales::Anadir(const TMuestraAula& m) {
    // The diagram keeps a 32-bit tick and unwraps it; ms since the epoch fit that.
    m_diagrama->Anadir(static_cast<std::uint32_t>(m.t), m.imagen, m.sondeando);
    m_ultimaT = m.t;
    m_llegada = AhoraEpocaMs();
    m_hay = true;
}

std::int64_t TDialogoSenales::Ahora() const {
    return m_ultimaT + std::clamp<std::int64_t>(AhoraEpocaMs() - m_llegada, 0, 3'600'000);
}

void TDialogoSenales::CambioSondeo(const link::TImagenES& imagen, bool sondeando) {
    if (m_hay) {
        Anadir({Ahora(), imagen, sondeando});
    }
}

void TDialogoSenales::Avanzar() {
    if (m_hay) {
        m_diagrama->SetAhora(static_cast<std::uint32_t>(Ahora()));
    }
}

// --- the window -------------------------------------------------------------

TVentanaAula::TVentanaAula(TBuzon& buzon, std::function<TEstadoBroker()> estadoBroker, const QString& grupo,
                           QWidget* parent)
    : QMainWindow(parent), m_buzon(buzon), m_estadoBroker(std::move(estadoBroker)), m_grupoPedido(grupo) {
    setWindowTitle(QStringLiteral("plcmon-aula"));
    auto* centro = new QWidget(this);
    auto* capa = new QVBoxLayout(centro);
    capa->setContentsMargins(6, 4, 6, 0);
    capa->setSpacing(3);

    // Always in view, above the tiles: how many are in which state, and
    // which ones need the teacher.
    auto* barra = new QHBoxLayout;
    m_resumen = new QLabel(centro);
    QFont grande = m_resumen->font();
    grande.setBold(true);
    grande.setPointSizeF(grande.pointSizeF() * 1.15);
    m_resumen->setFont(grande);
    m_resumen->setTextFormat(Qt::RichText);
    m_resumen->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_resumen->setMinimumWidth(120);
    m_grupo = new QComboBox(centro);
    m_grupo->setAccessibleName(QStringLiteral("Grupo"));
    m_grupo->addItem(QStringLiteral("Todos los grupos"), QString());
    m_grupo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* rotuloGrupo = new QLabel(QStringLiteral("&Grupo:"), centro);
    rotuloGrupo->setBuddy(m_grupo);
    barra->addWidget(rotuloGrupo);
    barra->addWidget(m_grupo);
    m_selectorVista = new QComboBox(centro);
    m_selectorVista->addItems(
        {QStringLiteral("Automática"), QStringLiteral("Mosaico"), QStringLiteral("Filas")});
    auto* rotuloVista = new QLabel(QStringLiteral("&Vista:"), centro);
    rotuloVista->setBuddy(m_selectorVista);
    barra->addWidget(rotuloVista);
    barra->addWidget(m_selectorVista);
    m_problemasPrimero = new QCheckBox(QStringLiteral("&Problemas primero"), centro);
    barra->addWidget(m_problemasPrimero);
    barra->addStretch(1);
    capa->addLayout(barra);
    capa->addWidget(m_resumen);

    m_avisoBroker = new QLabel(centro);
    m_avisoBroker->setWordWrap(true);
    m_avisoBroker->setStyleSheet(QStringLiteral("QLabel { background: #fff0c0; color: #603000; padding: 3px; "
                                                "border: 1px solid #c08000; }"));
    m_avisoBroker->hide();
    capa->addWidget(m_avisoBroker);
    m_atencion = new QLabel(centro);
    m_atencion->setTextFormat(Qt::RichText);
    m_atencion->setWordWrap(true);
    m_atencion->setFont(grande);
    m_atencion->setMinimumWidth(100);
    m_atencion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_atencion->hide();
    capa->addWidget(m_atencion);
    m_avisoFuera = new QLabel(centro);
    m_avisoFuera->setWordWrap(true);
    m_avisoFuera->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    m_avisoFuera->hide();
    capa->addWidget(m_avisoFuera);

    m_desplazable = new QScrollArea(centro);
    m_desplazable->setWidgetResizable(true);
    m_desplazable->setFrameShape(QFrame::NoFrame);
    m_vista = new TVistaAula(m_modelo, m_desplazable);
    m_desplazable->viewport()->installEventFilter(this); // its size decides tiles or rows
    m_desplazable->setWidget(m_vista);
    capa->addWidget(m_desplazable, 1);
    setCentralWidget(centro);

    m_estado = new QLabel(this);
    statusBar()->addWidget(m_estado, 2);
    auto* nota = new QLabel(QStringLiteral("Ópt.: el detector óptico no tiene entrada en el autómata; "
                                           "se ven los cinco sensores que la tienen."),
                            this);
    // Cut rather than widen the window; the whole note is its tooltip.
    nota->setToolTip(nota->text());
    nota->setMinimumWidth(60);
    nota->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_estado->setMinimumWidth(60);
    m_estado->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(nota, 1);

    connect(m_vista, &TVistaAula::Abrir, this, &TVentanaAula::AbrirSenales);
    connect(m_vista, &TVistaAula::Mostrar, this, [this](const QRect& r) {
        m_desplazable->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, r.height() / 2 + 8);
    });
    connect(m_atencion, &QLabel::linkActivated, this, [this](const QString& enlace) {
        const int i = m_modelo.Indice(enlace);
        if (i >= 0) {
            m_vista->setFocus(Qt::OtherFocusReason);
            m_vista->SetActual(i);
        }
    });
    connect(m_grupo, &QComboBox::currentIndexChanged, this, [this] {
        m_grupoPedido = m_grupo->currentData().toString();
        Ordenar();
        Resumir();
    });
    connect(m_selectorVista, &QComboBox::currentIndexChanged, this, [this] { ElegirFilas(); });
    connect(m_problemasPrimero, &QCheckBox::toggled, this, [this] {
        Ordenar();
        Resumir();
    });
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TVentanaAula::Refrescar);
    m_timer->start(kRefresco);
    QElapsedTimer reloj;
    reloj.start();
    m_reloj0 = reloj.msecsSinceReference();
    m_tamanoPedido = m_vista->sizeHint() + QSize(24, 90);
    resize(m_tamanoPedido);
    Refrescar();
}

TDialogoSenales* TVentanaAula::Dialogo(const QString& estacion) const {
    const auto it = m_dialogos.constFind(estacion);
    return it == m_dialogos.cend() ? nullptr : it.value().data();
}

void TVentanaAula::SetDisposicion(Disposicion disposicion) {
    m_selectorVista->setCurrentIndex(int(disposicion));
}

void TVentanaAula::SetGrupo(const QString& grupo) {
    m_grupoPedido = grupo;
    const int i = m_grupo->findData(grupo);
    if (i >= 0) {
        m_grupo->setCurrentIndex(i);
    }
    Ordenar();
    Resumir();
}

void TVentanaAula::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A size we did not ask for is the teacher's (or the command line's): it stays.
    if (event->size() != m_tamanoPedido) {
        m_tamanoElegido = true;
    }
}

bool TVentanaAula::eventFilter(QObject* objeto, QEvent* event) {
    if (event->type() == QEvent::Resize && objeto == m_desplazable->viewport()) {
        ElegirFilas();
        m_resumir = true; // the attention line's names per line
    }
    return QMainWindow::eventFilter(objeto, event);
}

void TVentanaAula::ElegirFilas() {
    const auto vista = Disposicion(m_selectorVista->currentIndex());
    bool filas = vista == Disposicion::Filas;
    if (vista == Disposicion::Automatica) {
        // Tiles while all of them fit, rows once they would not.
        const QSize caja = m_desplazable->viewport()->size();
        filas = m_vista->AltoPara(caja.width(), false) > caja.height();
    }
    m_vista->SetFilas(filas);
}

void TVentanaAula::Ordenar() {
    std::vector<int> visibles;
    visibles.reserve(std::size_t(m_modelo.Cuenta()));
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        if (m_grupoPedido.isEmpty() || m_modelo.En(i).grupo == m_grupoPedido) {
            visibles.push_back(i);
        }
    }
    if (m_problemasPrimero->isChecked()) {
        std::stable_sort(visibles.begin(), visibles.end(), [this](int a, int b) {
            return Gravedad(Color(m_modelo.En(a))) < Gravedad(Color(m_modelo.En(b)));
        });
    }
    if (visibles != m_vista->Visibles()) {
        m_vista->SetVisibles(std::move(visibles));
        m_vista->Rehacer();
        ElegirFilas();
    }
}

void TVentanaAula::Resumir() {
    m_resumir = false;
    m_fueraResumidos = m_modelo.FueraCuenta();
    int cuenta[4] = {};
    std::vector<int> atencion;
    for (int i : m_vista->Visibles()) {
        const Semaforo s = Color(m_modelo.En(i));
        ++cuenta[int(s)];
        if (s != Semaforo::Verde) {
            atencion.push_back(i);
        }
    }
    const int n = int(m_vista->Visibles().size());
    auto parte = [](int k, const QString& texto, const char* color) {
        return k == 0 ? QStringLiteral("%1 %2").arg(k).arg(texto)
                      : QStringLiteral("<span style='color:%1'>%2 %3</span>").arg(color).arg(k).arg(texto);
    };
    QString resumen = QStringLiteral("%1 estaciones: ").arg(n) +
                      parte(cuenta[int(Semaforo::Verde)], QStringLiteral("sondeando"), "#007000") + " · " +
                      parte(cuenta[int(Semaforo::Rojo)], QStringLiteral("con fallos"), "#c00000") + " · " +
                      parte(cuenta[int(Semaforo::Ambar)], QStringLiteral("sin sondeo"), "#a05000") + " · " +
                      parte(cuenta[int(Semaforo::Gris)], QStringLiteral("fuera de línea"), "#505050");
    if (m_sinBroker) {
        resumen += QStringLiteral(" <i>(últimos estados conocidos)</i>");
    }
    if (m_resumen->text() != resumen) {
        m_resumen->setText(resumen);
    }

    std::stable_sort(atencion.begin(), atencion.end(), [this](int a, int b) {
        return Gravedad(Color(m_modelo.En(a))) < Gravedad(Color(m_modelo.En(b)));
    });
    // By kind, as many names as three lines hold, each a link to its tile;
    // the tooltip has them all.
    const QFontMetrics fm(m_atencion->font());
    const int ancho = std::max(200, m_desplazable->width() - 12); // the line's own width, also while hidden
    const int presupuesto = 3 * ancho - fm.horizontalAdvance(QStringLiteral(" … y 9999 más"));
    QString texto;
    QStringList todas;
    int usado = 0;
    int puestas = 0;
    Semaforo tipo = Semaforo::Verde;
    for (int i : atencion) {
        const TEstacionAula& e = m_modelo.En(i);
        const Semaforo s = Color(e);
        if (s != tipo) {
            const QString titulo = QStringLiteral("%1 (%2):").arg(TextoBreve(s)).arg(cuenta[int(s)]);
            todas << titulo;
            usado += fm.horizontalAdvance(titulo + QStringLiteral("  · "));
            if (usado <= presupuesto) {
                texto += (texto.isEmpty() ? QString() : QStringLiteral(" · ")) +
                         QStringLiteral("<span style='color:%1'>%2</span>")
                             .arg(ColorSemaforo(s).darker(130).name(), titulo.toHtmlEscaped());
            }
            tipo = s;
        }
        todas.back() += u' ' + e.nombre;
        usado += fm.horizontalAdvance(e.nombre + u' ');
        if (usado <= presupuesto) {
            texto += QStringLiteral(" <a href='%1' style='color:%2'>%3</a>")
                         .arg(e.nombre.toHtmlEscaped(), ColorSemaforo(s).darker(130).name(),
                              e.nombre.toHtmlEscaped());
            ++puestas;
        }
    }
    if (puestas < int(atencion.size())) {
        texto += QStringLiteral(" … y %1 más").arg(int(atencion.size()) - puestas);
    }
    m_atencion->setVisible(!atencion.empty());
    if (m_atencion->text() != texto) {
        m_atencion->setText(texto);
        m_atencion->setToolTip(todas.join(u'\n'));
    }

    if (m_modelo.FueraCuenta() > 0) {
        QStringList nombres(m_modelo.FueraNombres().begin(), m_modelo.FueraNombres().end());
        const QString fuera =
            QStringLiteral(
                "%1 estaciones no se muestran (el límite es %2, se quitan las que llevan más tiempo "
                "calladas); las últimas: %3")
                .arg(m_modelo.FueraCuenta())
                .arg(TModeloAula::kMaxEstaciones)
                .arg(nombres.join(QStringLiteral(", ")));
        if (m_avisoFuera->text() != fuera) {
            m_avisoFuera->setText(fuera);
        }
        m_avisoFuera->show();
    }
}

void TVentanaAula::Ajustar() {
    if (m_tamanoElegido || m_vista->Visibles().empty()) {
        return;
    }
    const QScreen* pantalla = screen() != nullptr ? screen() : QApplication::primaryScreen();
    const QRect disponible = pantalla != nullptr ? pantalla->availableGeometry() : QRect(0, 0, 1280, 1024);
    // What is around the tiles, measured on a settled layout.
    layout()->activate();
    centralWidget()->layout()->activate();
    const QSize marco = frameGeometry().size() - geometry().size();
    const int extraAlto = height() - m_desplazable->height();
    const int extraAncho =
        width() - m_desplazable->width() + m_desplazable->verticalScrollBar()->sizeHint().width();
    const int n = int(m_vista->Visibles().size());
    const int maxAncho = disponible.width() - marco.width() - extraAncho;
    const int maxAlto = disponible.height() - marco.height() - extraAlto;
    // A roughly wide layout, as many columns as the screen takes.
    const int paso = TVistaAula::kAncho + TVistaAula::kMargen;
    int columnas = std::clamp(int(std::ceil(std::sqrt(n * 1.6))), 1,
                              std::max(1, (maxAncho - TVistaAula::kMargen) / paso));
    columnas = std::min(columnas, n);
    int ancho = TVistaAula::kMargen + columnas * paso;
    int alto = m_vista->AltoPara(ancho, false);
    if (alto > maxAlto) { // rows, as the automatic view will choose
        const int pasoFila = TVistaAula::kAnchoFila + TVistaAula::kMargen;
        columnas = std::max(1, std::min(n, (maxAncho - TVistaAula::kMargen) / pasoFila));
        const int filas = (n + columnas - 1) / columnas;
        columnas = (n + filas - 1) / filas;
        ancho = TVistaAula::kMargen + columnas * pasoFila;
        alto = m_vista->AltoPara(ancho, true);
    }
    const QSize quiero(std::max(std::min(ancho, maxAncho) + extraAncho, minimumSizeHint().width()),
                       std::min(alto, maxAlto) + extraAlto);
    if (quiero != size()) {
        m_tamanoPedido = quiero;
        resize(quiero);
    }
}

void TVentanaAula::Refrescar() {
    const TEstadoBroker broker = m_estadoBroker ? m_estadoBroker() : TEstadoBroker{};
    QElapsedTimer reloj;
    reloj.start();
    const std::int64_t ahora = reloj.msecsSinceReference() - m_reloj0;
    m_modelo.SetGeneracion(broker.conexiones);
    bool rehacer = false;
    for (const TMensajeBroker& m : m_buzon.Tomar()) {
        const auto r = m_modelo.Aplicar(std::string_view(m.tema), std::string_view(m.carga), ahora);
        if (r.hoja == TModeloAula::Hoja::Ninguna) {
            continue;
        }
        rehacer = rehacer || r.nueva;
        if (m_dialogos.isEmpty()) {
            continue;
        }
        const TEstacionAula& e = m_modelo.En(r.indice);
        if (TDialogoSenales* d = Dialogo(e.nombre)) {
            if (r.hoja == TModeloAula::Hoja::ES) {
                d->Anadir(e.historia.back());
            } else if (r.hoja == TModeloAula::Hoja::Estado && e.hayImagen) {
                d->CambioSondeo(e.imagen, e.enLinea && e.sondeando);
            }
        }
    }
    // The broker gone: its last wills were its own leaving, not the stations'.
    if (!broker.conectado && m_huboBroker && !m_sinBroker) {
        // The same stations in the same places: only their tiles change.
        m_modelo.DeshacerFinDelBroker(ahora, kVentanaFinBroker);
    }
    m_huboBroker = m_huboBroker || broker.conectado;
    const bool sinBroker = m_huboBroker && !broker.conectado;
    if (sinBroker != m_sinBroker) {
        m_sinBroker = sinBroker;
        if (sinBroker) {
            m_avisoBroker->setText(
                QStringLiteral("Se perdió la conexión con el broker: cada estación muestra su "
                               "último estado conocido, marcado «¿?». %1")
                    .arg(broker.texto.toHtmlEscaped()));
        }
        m_avisoBroker->setVisible(sinBroker);
        m_resumir = true;
    }
    m_vista->SetDesconocido(m_sinBroker, broker.conexiones);

    if (rehacer || int(m_pintado.size()) != m_modelo.Cuenta()) {
        m_pintado.assign(std::size_t(m_modelo.Cuenta()), 0);
        m_colores.assign(std::size_t(m_modelo.Cuenta()), -1);
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            m_pintado[std::size_t(i)] = m_modelo.En(i).cambios;
            m_colores[std::size_t(i)] = int(Color(m_modelo.En(i)));
        }
        m_vista->SetVisibles({}); // the indices moved; the focus follows its station's name
        Ordenar();
        m_vista->Rehacer();
        m_resumir = true;
    } else {
        bool colores = false;
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            const TEstacionAula& e = m_modelo.En(i);
            if (e.cambios != m_pintado[std::size_t(i)]) {
                m_pintado[std::size_t(i)] = e.cambios;
                m_vista->RepintarTile(i);
                const int c = int(Color(e));
                colores = colores || c != m_colores[std::size_t(i)];
                m_colores[std::size_t(i)] = c;
            }
        }
        if (colores && m_problemasPrimero->isChecked()) {
            Ordenar();
        }
        m_resumir = m_resumir || colores;
    }
    // New groups into the selector, the asked one chosen once it is there;
    // groups come only with new stations.
    const QStringList grupos = rehacer || m_grupo->count() == 1 ? m_modelo.Grupos() : QStringList();
    if (!grupos.isEmpty() && grupos.size() + 1 != m_grupo->count()) {
        const QSignalBlocker bloqueo(m_grupo);
        for (const QString& g : grupos) {
            if (m_grupo->findData(g) < 0) {
                m_grupo->addItem(g, g);
            }
        }
        const int i = m_grupo->findData(m_grupoPedido);
        if (i >= 0) {
            m_grupo->setCurrentIndex(i);
        }
    }
    if (m_resumir || m_modelo.FueraCuenta() != m_fueraResumidos) {
        Resumir();
    }
    if (rehacer) {
        Ajustar(); // with the summary's lines as they now are
    }
    for (const auto& d : std::as_const(m_dialogos)) {
        if (d) {
            d->Avanzar();
        }
    }
    QString texto = broker.texto;
    texto += QStringLiteral(" · %1 estaciones").arg(m_modelo.Cuenta());
    if (m_buzon.Perdidos() > 0) {
        texto += QStringLiteral(" · %1 mensajes perdidos por exceso").arg(m_buzon.Perdidos());
    }
    if (m_estado->text() != texto) {
        m_estado->setText(texto);
    }
}

void TVentanaAula::AbrirSenales(int indice) {
    if (indice < 0 || indice >= m_modelo.Cuenta()) {
        return;
    }
    const TEstacionAula& e = m_modelo.En(indice);
    if (TDialogoSenales* d = Dialogo(e.nombre)) {
        d->raise();
        d->activateWindow();
        return;
    }
    auto* d = new TDialogoSenales(e, this);
    m_dialogos.insert(e.nombre, d);
    d->show();
}

} // namespace plcmon::aula
