#include "Ventana.h"

#include "diagnostico/qt/DiagramaSenales.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    case Semaforo::Gris:
        break;
    }
    return QColor(150, 150, 150);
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
    return e.abierto ? QStringLiteral("en línea, sin sondeo") : QStringLiteral("en línea, puerto cerrado");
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

} // namespace

// --- tiles ------------------------------------------------------------------

TVistaAula::TVistaAula(const TModeloAula& modelo, QWidget* parent) : QWidget(parent), m_modelo(modelo) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Preferred);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
    m_negrita = font();
    m_negrita.setBold(true);
    m_negrita.setPointSizeF(font().pointSizeF() * 1.15);
    const QPen negro(Qt::black, 1);
    m_lampVerde = Circulo(16, kVerde, negro);
    m_lampRoja = Circulo(16, kRojo, negro);
    m_lampApagada = Circulo(16, kApagado, negro);
    m_lampOptica = Circulo(16, Qt::white, QPen(Qt::gray, 1, Qt::DashLine));
    m_semVerde = Circulo(14, ColorSemaforo(Semaforo::Verde), negro);
    m_semRojo = Circulo(14, ColorSemaforo(Semaforo::Rojo), negro);
    m_semGris = Circulo(14, ColorSemaforo(Semaforo::Gris), negro);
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

const QStaticText& TVistaAula::Texto(const QString& texto, bool negrita, int ancho) {
    QString clave = texto;
    clave += QChar(negrita ? u'\x01' : u'\x02');
    clave += QString::number(ancho);
    auto it = m_textos.find(clave);
    if (it == m_textos.end()) {
        if (m_textos.size() > 2048) { // failure texts come and go
            m_textos.clear();
        }
        const QFont& f = negrita ? m_negrita : font();
        QStaticText st(QFontMetrics(f).elidedText(texto, Qt::ElideRight, ancho));
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), f);
        it = m_textos.insert(clave, st);
    }
    return it.value();
}

int TVistaAula::Columnas(int ancho) const {
    return std::max(1, (ancho - kMargen) / (kAncho + kMargen));
}

QRect TVistaAula::RectTile(int indice) const {
    const int columnas = Columnas(width());
    return {kMargen + (indice % columnas) * (kAncho + kMargen),
            kMargen + (indice / columnas) * (kAlto + kMargen), kAncho, kAlto};
}

int TVistaAula::TileEn(const QPoint& punto) const {
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        if (RectTile(i).contains(punto)) {
            return i;
        }
    }
    return -1;
}

int TVistaAula::heightForWidth(int ancho) const {
    const int filas = (std::max(1, m_modelo.Cuenta()) + Columnas(ancho) - 1) / Columnas(ancho);
    return kMargen + filas * (kAlto + kMargen);
}

QSize TVistaAula::sizeHint() const {
    const int ancho = kMargen + 4 * (kAncho + kMargen);
    return {ancho, heightForWidth(ancho)};
}

void TVistaAula::Rehacer() {
    updateGeometry();
    update();
}

void TVistaAula::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the background between the tiles: a full fill at 20 frames a
    // second costs more than all the tiles together.
    QRegion fondo = event->region();
    for (int i = 0; i < m_modelo.Cuenta(); ++i) {
        const QRect r = RectTile(i);
        if (event->region().intersects(r)) {
            PintarTile(p, m_modelo.En(i), r);
            fondo -= r;
        }
    }
    for (const QRect& r : fondo) {
        p.fillRect(r, palette().window());
    }
    if (m_modelo.Cuenta() == 0) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect().adjusted(kMargen, kMargen, -kMargen, -kMargen), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Esperando a que publique alguna estación…"));
    }
    emit Pintada();
}

void TVistaAula::PintarTile(QPainter& p, const TEstacionAula& e, const QRect& r) {
    const Semaforo s = Color(e);
    p.fillRect(r, Qt::white);
    p.setPen(QPen(ColorSemaforo(s), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -1, -1));
    p.drawPixmap(r.x() + 10, r.y() + 10,
                 s == Semaforo::Verde ? m_semVerde : (s == Semaforo::Rojo ? m_semRojo : m_semGris));

    const int ancho = r.width() - 20;
    p.setFont(m_negrita);
    p.setPen(Qt::black);
    p.drawStaticText(r.x() + 32, r.y() + 8, Texto(e.nombre, true, r.width() - 40));
    p.setFont(font());
    QString situacion = TextoSituacion(e);
    if (!e.puerto.isEmpty()) {
        situacion += QStringLiteral(" · ") + e.puerto;
    }
    p.setPen(QColor(60, 60, 60));
    p.drawStaticText(r.x() + 10, r.y() + 29, Texto(situacion, false, ancho));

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
        const QStaticText& rotulo = Texto(QString::fromUtf8(kLamparas[k].rotulo), false, 40);
        p.drawStaticText(x + 8 - int(rotulo.size().width() / 2), r.y() + 68, rotulo);
    }

    const QString paso = vivas ? Paso(e.imagen) : QStringLiteral("—");
    p.drawStaticText(r.x() + 10, r.y() + 87, Texto(QStringLiteral("Paso: ") + paso, false, ancho));
    QString linea = QStringLiteral("—");
    if (e.hayLinea && e.abierto) {
        linea = QString::number(e.sondeosPorSegundo, 'f', 1) + QStringLiteral(" sondeos/s");
        if (e.vuelta) {
            linea +=
                QStringLiteral(" · vuelta ") + QString::number(*e.vuelta, 'f', 0) + QStringLiteral(" ms");
        }
    }
    p.drawStaticText(r.x() + 10, r.y() + 105, Texto(linea, false, ancho));
    const QString fallo = e.ultimoFallo.isEmpty() ? QStringLiteral("Sin fallos")
                                                  : QStringLiteral("Último fallo: ") + e.ultimoFallo;
    p.setPen(e.ultimoFallo.isEmpty() ? QColor(60, 60, 60) : QColor(170, 0, 0));
    p.drawStaticText(r.x() + 10, r.y() + 123, Texto(fallo, false, ancho));
}

void TVistaAula::mouseDoubleClickEvent(QMouseEvent* event) {
    const int i = TileEn(event->position().toPoint());
    if (i >= 0) {
        emit Abrir(i);
    }
}

// --- the timing diagram of one station -----------------------------------------

TDialogoSenales::TDialogoSenales(const TEstacionAula& estacion, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Señales de %1").arg(estacion.nombre));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* capa = new QVBoxLayout(this);
    m_diagrama = new diagnostico::TDiagramaSenales(this);
    capa->addWidget(m_diagrama);
    for (const TMuestra& m : estacion.historia) {
        Anadir(m);
    }
    resize(900, 520);
}

void TDialogoSenales::Anadir(const TMuestra& m) {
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

TVentanaAula::TVentanaAula(TBuzon& buzon, std::function<QString()> estadoBroker, QWidget* parent)
    : QMainWindow(parent), m_buzon(buzon), m_estadoBroker(std::move(estadoBroker)) {
    setWindowTitle(QStringLiteral("plcmon-aula"));
    auto* desplazable = new QScrollArea(this);
    desplazable->setWidgetResizable(true);
    m_vista = new TVistaAula(m_modelo, desplazable);
    desplazable->setWidget(m_vista);
    setCentralWidget(desplazable);
    m_estado = new QLabel(this);
    statusBar()->addWidget(m_estado, 1);
    auto* nota = new QLabel(QStringLiteral("Ópt.: el detector óptico no tiene entrada en el autómata; "
                                           "se ven los cinco sensores que la tienen."),
                            this);
    statusBar()->addPermanentWidget(nota);
    connect(m_vista, &TVistaAula::Abrir, this, &TVentanaAula::AbrirSenales);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TVentanaAula::Refrescar);
    m_timer->start(kRefresco);
    resize(m_vista->sizeHint() + QSize(24, 40));
    Refrescar();
}

TDialogoSenales* TVentanaAula::Dialogo(const QString& estacion) const {
    const auto it = m_dialogos.constFind(estacion);
    return it == m_dialogos.cend() ? nullptr : it.value().data();
}

void TVentanaAula::Refrescar() {
    bool rehacer = false;
    for (const TMensajeBroker& m : m_buzon.Tomar()) {
        const auto r = m_modelo.Aplicar(QString::fromStdString(m.tema), QByteArray::fromStdString(m.carga));
        if (r.hoja == TModeloAula::Hoja::Ninguna) {
            continue;
        }
        rehacer = rehacer || r.nueva;
        const TEstacionAula& e = m_modelo.En(r.indice);
        if (TDialogoSenales* d = Dialogo(e.nombre)) {
            if (r.hoja == TModeloAula::Hoja::ES) {
                d->Anadir(e.historia.back());
            } else if (r.hoja == TModeloAula::Hoja::Estado && e.hayImagen) {
                d->CambioSondeo(e.imagen, e.enLinea && e.sondeando);
            }
        }
    }
    if (rehacer || int(m_pintado.size()) != m_modelo.Cuenta()) {
        m_pintado.assign(std::size_t(m_modelo.Cuenta()), 0);
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            m_pintado[std::size_t(i)] = m_modelo.En(i).cambios;
        }
        m_vista->Rehacer();
    } else {
        for (int i = 0; i < m_modelo.Cuenta(); ++i) {
            const std::uint64_t c = m_modelo.En(i).cambios;
            if (c != m_pintado[std::size_t(i)]) {
                m_pintado[std::size_t(i)] = c;
                m_vista->RepintarTile(i);
            }
        }
    }
    for (const auto& d : std::as_const(m_dialogos)) {
        if (d) {
            d->Avanzar();
        }
    }
    QString texto = m_estadoBroker ? m_estadoBroker() : QString();
    texto += QStringLiteral(" · %1 estaciones").arg(m_modelo.Cuenta());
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
