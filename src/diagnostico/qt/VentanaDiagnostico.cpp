/*
 * Builds the diagnostics window, keeps its three tabs up to date and runs the signal recording
 * under them. While the window is visible a timer ticks, and on its ticks the open tab pulls what
 * is new from the model at its own pace; opening the window or changing tab refreshes all of them
 * at once. Traffic is read through a cursor into the log, m_siguienteLinea, while signal samples
 * are taken from the model and handed to the diagram. A recorder listens on the event bus through
 * a raw pointer, so it has to be taken off the bus before it is destroyed. Its failures are not
 * pushed to the window but polled, and shown once in the notice label.
 */
#include "diagnostico/qt/VentanaDiagnostico.h"

#include "diagnostico/Hora.h"
#include "diagnostico/qt/DiagramaSenales.h"
#include "diagnostico/qt/ModeloTrafico.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <deque>

namespace plcmon::diagnostico {

namespace {

// "850 ms", "12.3 s", "5 min 07 s"; "—" for none.
QString Duracion(std::int64_t ms) {
    // A negative duration means that there is none to show, as when no poll has succeeded yet.
    if (ms < 0) {
        return QStringLiteral("—");
    }
    if (ms < 10000) {
        return QStringLiteral("%1 ms").arg(ms);
    }
    // One decimal up to two minutes: 12340 gives "12.3 s", and 119999 rounds to "120.0 s".
    if (ms < 120000) {
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    }
    // The seconds are what is left of the minute, padded to two digits: 307000 gives 307000 /
    // 60000 = 5 and 307 % 60 = 7, so "5 min 07 s".
    return QStringLiteral("%1 min %2 s").arg(ms / 60000).arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The labels of the statistics tab, filled in by the constructor. The pointers do not own them:
// each label belongs to the tab's page through Qt's parentage.
struct TVentanaDiagnostico::TCifras {
    QLabel* correctos;
    QLabel* fallidos;
    QLabel* vuelta;
    QLabel* ritmo;
    QLabel* ocupacion;
    QLabel* desde;
    QLabel* ultimo;
    QLabel* tardias;
    QLabel* linea;
    QLabel* fallos;
};

// The bus is used again in the destructor, so `eventos` must outlive the window.
TVentanaDiagnostico::TVentanaDiagnostico(QWidget* parent, platform::Clock& reloj, TModeloDiagnostico& modelo,
                                         link::TBusEventos& eventos)
    : QWidget(parent, Qt::Window), m_reloj(reloj), m_modelo(modelo), m_eventos(eventos),
      m_cifras(std::make_unique<TCifras>()) {
    setWindowTitle(QStringLiteral("Diagnóstico de la línea"));
    setObjectName(QStringLiteral("diagnostico"));

    m_pestanas = new QTabWidget(this);

    // Traffic.
    auto* trafico = new QWidget;
    // The same capacity as the log's, so the table drops its oldest rows at the size the log is
    // built for.
    m_trafico = new TModeloTrafico(m_modelo.Trafico().Capacidad(), this);
    // A flat tree of uniform rows: it adds and drops rows at either end
    // without the per-row bookkeeping of a table's row header.
    m_tabla = new QTreeView;
    m_tabla->setObjectName(QStringLiteral("trafico"));
    m_tabla->setModel(m_trafico);
    m_tabla->setRootIsDecorated(false);
    m_tabla->setItemsExpandable(false);
    m_tabla->setUniformRowHeights(true);
    m_tabla->setWordWrap(false);
    m_tabla->setTextElideMode(Qt::ElideRight);
    m_tabla->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tabla->setAllColumnsShowFocus(true);
    m_tabla->header()->setStretchLastSection(true);
    m_tabla->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tabla->setColumnWidth(TModeloTrafico::Hora,
                            fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    m_tabla->setColumnWidth(TModeloTrafico::Sentido,
                            fontMetrics().horizontalAdvance(QStringLiteral("Sentido")) + 16);
    m_tabla->setColumnWidth(TModeloTrafico::Vuelta,
                            fontMetrics().horizontalAdvance(QStringLiteral("00000 ms")) + 16);
    m_pausa = new QPushButton(QStringLiteral("&Pausa"));
    m_pausa->setCheckable(true);
    auto* borrar = new QPushButton(QStringLiteral("&Borrar"));
    auto* copiar = new QPushButton(QStringLiteral("&Copiar"));
    auto* botonesTrafico = new QHBoxLayout;
    botonesTrafico->addWidget(m_pausa);
    botonesTrafico->addWidget(borrar);
    botonesTrafico->addWidget(copiar);
    botonesTrafico->addStretch();
    auto* capaTrafico = new QVBoxLayout(trafico);
    capaTrafico->addWidget(m_tabla);
    capaTrafico->addLayout(botonesTrafico);
    m_pestanas->addTab(trafico, QStringLiteral("&Tráfico"));

    // Statistics.
    auto* cifras = new QWidget;
    auto* formulario = new QFormLayout(cifras);
    // Figures that change several times a second have a fixed size: they
    // repaint themselves without laying the whole window out again. The line
    // and the failures change seldom and take what room they need.
    const QString ancho = QStringLiteral("00000 / 00000 / 00000 / 00000 ms (últimos 1000)");
    // Adds one row to the form and returns its label, showing a dash until the first refresh. With
    // `fija` false the label can grow with its text, as the list of failures needs.
    auto cifra = [&](const char* nombre, const QString& rotulo, bool fija = true) {
        auto* l = new QLabel(QStringLiteral("—"));
        l->setObjectName(QLatin1String(nombre));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (fija) {
            l->setFixedSize(fontMetrics().horizontalAdvance(ancho) + 8, fontMetrics().height() + 2);
        }
        formulario->addRow(rotulo, l);
        return l;
    };
    m_cifras->correctos = cifra("correctos", QStringLiteral("Sondeos correctos:"));
    m_cifras->fallidos = cifra("fallidos", QStringLiteral("Sondeos fallidos:"));
    m_cifras->vuelta = cifra("vuelta", QStringLiteral("Vuelta (mín / mediana / p95 / máx):"));
    m_cifras->ritmo = cifra("ritmo", QStringLiteral("Sondeos por segundo:"));
    m_cifras->ocupacion = cifra("ocupacion", QStringLiteral("Ocupación de la línea:"));
    m_cifras->desde = cifra("desde", QStringLiteral("Desde el último sondeo correcto:"));
    m_cifras->ultimo = cifra("ultimo", QString::fromUtf8("Último sondeo correcto:"));
    m_cifras->tardias = cifra("tardias", QString::fromUtf8("Respuestas tardías:"), false);
    m_cifras->linea = cifra("linea", QStringLiteral("Línea:"), false);
    m_cifras->fallos = cifra("fallos", QStringLiteral("Fallos por tipo:"), false);
    m_cifras->linea->setWordWrap(true);
    m_cifras->fallos->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pestanas->addTab(cifras, QStringLiteral("&Estadísticas"));

    // Signals.
    m_diagrama = new TDiagramaSenales;
    m_pestanas->addTab(m_diagrama, QStringLiteral("&Señales"));

    // Recording.
    m_grabar = new QPushButton(QStringLiteral("&Grabar"));
    m_grabar->setCheckable(true);
    m_guardar = new QPushButton(QStringLiteral("G&uardar..."));
    m_guardar->setEnabled(false);
    m_aviso = new QLabel;
    m_aviso->setObjectName(QStringLiteral("aviso"));
    auto* botones = new QHBoxLayout;
    botones->addWidget(m_grabar);
    botones->addWidget(m_guardar);
    botones->addWidget(m_aviso, 1);

    auto* capa = new QVBoxLayout(this);
    capa->addWidget(m_pestanas);
    capa->addLayout(botones);
    resize(760, 520);

    m_timer = new QTimer(this);
    // Only the interval is set here: setVisible starts and stops the timer, so a window never
    // shown does no periodic work.
    m_timer->setInterval(kRefresco);
    connect(m_timer, &QTimer::timeout, this, &TVentanaDiagnostico::Latido);
    // Connected after the tabs are added: the first addTab already changes the current tab, and a
    // Refrescar then would find the diagram and the buttons not yet created.
    connect(m_pestanas, &QTabWidget::currentChanged, this, &TVentanaDiagnostico::Refrescar);
    // A pause leaves the log's cursor where it was, so letting go of it brings in at once the
    // lines that the log kept meanwhile.
    connect(m_pausa, &QPushButton::toggled, this, [this](bool pausa) {
        if (!pausa) {
            Refrescar();
        }
    });
    connect(borrar, &QPushButton::clicked, this, &TVentanaDiagnostico::Borrar);
    connect(copiar, &QPushButton::clicked, this, &TVentanaDiagnostico::Copiar);
    // toggled also fires when code changes the button, so whatever corrects its state from here
    // has to block its signals or it would enter Grabar again.
    connect(m_grabar, &QPushButton::toggled, this, &TVentanaDiagnostico::Grabar);
    connect(m_guardar, &QPushButton::clicked, this, &TVentanaDiagnostico::PedirArchivo);
}

TVentanaDiagnostico::~TVentanaDiagnostico() {
    // The bus holds a raw pointer, and the recorder is destroyed with the members right after this
    // body.
    if (m_grabador) {
        m_eventos.Quitar(m_grabador.get());
    }
}

// Ties the timer and the saved geometry to real changes of visibility. A call that changes nothing
// goes straight to QWidget, so it neither restores an old position nor refreshes.
void TVentanaDiagnostico::setVisible(bool visible) {
    if (visible == isVisible()) {
        QWidget::setVisible(visible);
        return;
    }
    if (visible) {
        if (!m_geometria.isEmpty()) {
            restoreGeometry(m_geometria);
        }
        QWidget::setVisible(true);
        // What came while it was hidden, and before it first opened, was kept.
        m_timer->start();
        Refrescar();
    } else {
        // Saved before hiding, to reopen where the user left it. On the first showing it is still
        // empty and the size set in the constructor holds.
        m_geometria = saveGeometry();
        m_timer->stop();
        QWidget::setVisible(false);
    }
}

// Brings every tab up to date, whichever is open; only the traffic stays as it is while paused.
void TVentanaDiagnostico::Refrescar() {
    RefrescarTrafico();
    RefrescarSenales();
    RefrescarEstadisticas();
    RevisarGrabacion();
}

// Told once: a notice that came after it ("Guardado en...") stays.
void TVentanaDiagnostico::RevisarGrabacion() {
    // One notice for each recording: the flag is cleared when Grabar puts a new recorder in place.
    if (!m_grabador || m_errorAvisado) {
        return;
    }
    const std::string error = m_grabador->Error();
    if (error.empty()) {
        return;
    }
    m_errorAvisado = true;
    m_eventos.Quitar(m_grabador.get()); // it has ended: the events need not reach it
    Aviso(QString::fromStdString(error), true);
    const QSignalBlocker bloqueo(m_grabar); // a failed recording has ended: "Grabar" says so
    m_grabar->setChecked(Grabando());
}

// One tick of the timer. The open tab is refreshed every so many ticks, each kind with its own
// divisor, and the slower work for the rest shares the pace of the figures.
void TVentanaDiagnostico::Latido() {
    QWidget* vista = m_pestanas->currentWidget();
    ++m_latidos;
    if (vista == m_diagrama) {
        if (m_latidos % kLatidosDiagrama == 0) {
            RefrescarSenales();
        }
    } else if (vista == m_tabla->parentWidget()) {
        // The tab widget returns the page, not the table inside it, hence the comparison with the
        // table's parent.
        if (m_latidos % kLatidosTrafico == 0) {
            RefrescarTrafico();
        }
    } else if (m_latidos % kLatidosCifras == 0) {
        RefrescarEstadisticas();
    }
    if (m_latidos % kLatidosCifras == 0) {
        // Samples still go into the diagram, unpainted, so it is whole when shown.
        if (vista != m_diagrama) {
            RefrescarSenales();
        }
        RevisarGrabacion();
    }
}

void TVentanaDiagnostico::RefrescarTrafico() {
    // Leaves before the cursor moves, so nothing is skipped by pausing.
    if (m_pausa->isChecked()) {
        return;
    }
    std::vector<TFilaTrafico> nuevas, plegadas;
    // Gives the lines from the cursor on, and apart from them the ones already shown that a repeat
    // has changed. The latter are updated even when no new line came.
    m_siguienteLinea = m_modelo.Trafico().Desde(m_siguienteLinea, nuevas, &plegadas);
    m_trafico->Actualizar(plegadas);
    if (!nuevas.empty()) {
        QScrollBar* barra = m_tabla->verticalScrollBar();
        // Asked before the rows go in, since they raise the maximum. With the bar at 40 of 40 the
        // view follows the new lines; at 30 of 40 the reader has scrolled up and is left there.
        const bool alFinal = barra->value() >= barra->maximum();
        m_trafico->Anadir(nuevas);
        if (alFinal) {
            m_tabla->scrollToBottom();
        }
    }
}

void TVentanaDiagnostico::RefrescarSenales() {
    std::vector<TMuestra> muestras;
    m_modelo.TomarMuestras(muestras);
    for (const TMuestra& m : muestras) {
        m_diagrama->Anadir(m.ms, m.imagen, m.sondeando);
    }
    // The right edge moves even when there were no samples, so the diagram goes on scrolling over
    // a silent line.
    const std::uint32_t ahora = m_reloj.Now();
    m_diagrama->SetAhora(ahora, m_modelo.Epoca(ahora));
}

QString TVentanaDiagnostico::Hora(std::uint32_t ms) const {
    return HoraLegible(m_modelo.Epoca(ms));
}

void TVentanaDiagnostico::RefrescarEstadisticas() {
    const TResumen r = m_modelo.Resumen(m_reloj.Now());
    // Sets the text only when it differs, so a figure that stands still is not repainted and keeps
    // what the user has selected in it.
    auto poner = [](QLabel* l, const QString& t) {
        if (l->text() != t) {
            l->setText(t);
        }
    };
    poner(m_cifras->correctos, QString::number(r.sondeosCorrectos));
    poner(m_cifras->fallidos, QString::number(r.sondeosFallidos));
    poner(m_cifras->vuelta, r.vueltas == 0 ? QStringLiteral("—")
                                           : QStringLiteral("%1 / %2 / %3 / %4 ms (últimos %5)")
                                                 .arg(r.vueltaMin)
                                                 .arg(r.vueltaMediana)
                                                 .arg(r.vueltaP95)
                                                 .arg(r.vueltaMax)
                                                 .arg(r.vueltas));
    // Good polls; the failed ones apart, so a dead line never reads as 50 a second.
    poner(m_cifras->ritmo, QStringLiteral("%1 (fallidos: %2)")
                               .arg(r.sondeosPorSegundo, 0, 'f', 1)
                               .arg(r.fallidosPorSegundo, 0, 'f', 1));
    // The model gives a fraction: 0.25 reads "25.0 %".
    poner(m_cifras->ocupacion, QStringLiteral("%1 %").arg(r.ocupacion * 100.0, 0, 'f', 1));
    poner(m_cifras->desde, Duracion(r.desdeUltimoCorrecto));
    // msUltimoCorrecto means something only once a poll has succeeded, so a negative age shows the
    // dash instead of a time of day.
    poner(m_cifras->ultimo, r.desdeUltimoCorrecto < 0 ? QStringLiteral("—") : Hora(r.msUltimoCorrecto));
    // Three cases: no late reply, a last one whose delay is not known (negative), and one with
    // both its delay and its time of day.
    poner(m_cifras->tardias,
          r.tardias == 0 ? QStringLiteral("ninguna")
          : r.ultimaTardia < 0
              ? QStringLiteral("%1, la última a las %2").arg(r.tardias).arg(Hora(r.msUltimaTardia))
              : QString::fromUtf8("%1, la última a %2 ms, a las %3")
                    .arg(r.tardias)
                    .arg(r.ultimaTardia)
                    .arg(Hora(r.msUltimaTardia)));
    QString puerto = QString::fromStdString(r.linea.puerto.empty() ? std::string("—") : r.linea.puerto);
    if (!r.linea.dispositivo.empty()) {
        puerto += QStringLiteral(" (%1)").arg(QString::fromStdString(r.linea.dispositivo));
    }
    poner(m_cifras->linea,
          QStringLiteral("%1, %2 baudios, %3 bits de datos, %4, %5 de stop (%6 bits por carácter), %7")
              .arg(puerto)
              .arg(r.linea.baudios)
              .arg(r.linea.bitsDatos)
              .arg(QLatin1String(NombreParidad(r.linea)))
              .arg(r.linea.bitsStop)
              .arg(BitsPorCaracter(r.linea))
              .arg(r.conectado ? QStringLiteral("abierta") : QStringLiteral("cerrada")));
    QStringList fallos;
    for (const auto& [mensaje, n] : r.fallosPorTipo) {
        fallos << QStringLiteral("%1 × %2").arg(n).arg(QString::fromStdString(mensaje));
    }
    // As plain text, a message with "<" in it cannot be taken for markup, and the line breaks
    // between the failures are kept.
    m_cifras->fallos->setTextFormat(Qt::PlainText);
    poner(m_cifras->fallos, fallos.isEmpty() ? QStringLiteral("ninguno") : fallos.join(QLatin1Char('\n')));
}

// The list only: the figures go on counting.
void TVentanaDiagnostico::Borrar() {
    m_modelo.LimpiarTrafico();
    m_trafico->Limpiar();
    std::vector<TFilaTrafico> nada, plegadas;
    // Moves the cursor past whatever the log still gives and drops it, so the next refresh starts
    // with lines that come after the clearing. This is done even while paused.
    m_siguienteLinea = m_modelo.Trafico().Desde(m_siguienteLinea, nada, &plegadas);
}

// Copies the selected rows, or the whole table when nothing is selected, as tab-separated lines. A
// row with no round-trip time keeps its empty field, so the columns stay aligned when pasted.
void TVentanaDiagnostico::Copiar() {
    QList<int> filas;
    if (const QItemSelectionModel* s = m_tabla->selectionModel(); s != nullptr && s->hasSelection()) {
        for (const QModelIndex& i : s->selectedRows()) {
            filas << i.row();
        }
        // The selection model does not promise row order, and the copy has to read in the order of
        // the table.
        std::sort(filas.begin(), filas.end());
    } else {
        for (int i = 0; i < m_trafico->rowCount(); ++i) {
            filas << i;
        }
    }
    QString texto;
    for (int fila : filas) {
        const TFilaTrafico& l = m_trafico->Linea(fila);
        texto += TModeloTrafico::Celda(l, TModeloTrafico::Hora) + QLatin1Char('\t') +
                 TModeloTrafico::Celda(l, TModeloTrafico::Sentido) + QLatin1Char('\t') +
                 TModeloTrafico::Celda(l, TModeloTrafico::Vuelta) + QLatin1Char('\t') +
                 TModeloTrafico::TextoDe(l) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(texto);
}

// A recorder that has ended stays in m_grabador so that it can still be saved, so having one is
// not the same as recording.
bool TVentanaDiagnostico::Grabando() const {
    return m_grabador && !m_grabador->Terminado();
}

// Starts or ends a recording, from the button or from Guardar, and finally sets the button to what
// really happened: if the start failed, it comes back up.
void TVentanaDiagnostico::Grabar(bool grabar) {
    RevisarGrabacion(); // what failed before this is older than what this says
    if (grabar == Grabando()) {
        return;
    }
    if (grabar) {
        try {
            // The old recorder is replaced only after the new one exists, so a failure here leaves
            // the previous recording available to save.
            auto nuevo = TGrabador::Aparte(m_reloj.Now());
            if (m_grabador) {
                // Has to come before the move below, which destroys the old recorder. It may have
                // been taken off already when it ended, so Quitar must accept one it no longer
                // holds.
                m_eventos.Quitar(m_grabador.get()); // the last one, ended already
            }
            m_eventos.Anadir(nuevo.get()); // the way --record's is
            m_grabador = std::move(nuevo);
            m_errorAvisado = false;
            Aviso(QStringLiteral("Grabando desde las %1")
                      .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                  false);
        } catch (const Exception& e) {
            Aviso(QString::fromStdString(e.Message()), true);
        }
    } else {
        // Not null here: `grabar` is false and differs from Grabando(), so a recording is running.
        // It leaves the bus first, so no event reaches it once it has been ended.
        m_eventos.Quitar(m_grabador.get());
        m_grabador->Terminar(m_reloj.Now());
        RevisarGrabacion(); // the end can fail too, and is then told before what follows
        if (!m_errorAvisado) {
            Aviso(QStringLiteral("Grabación terminada: «Guardar...» la escribe"), false);
        }
    }
    // Without the block, setChecked would emit toggled and call this method again.
    const QSignalBlocker bloqueo(m_grabar);
    m_grabar->setChecked(Grabando());
    // Enabled during a recording too, as Guardar ends it first.
    m_guardar->setEnabled(m_grabador != nullptr);
}

// Ends the recording if it is still running and writes it out; the notice names both files.
// Returns false if nothing was ever recorded or the writing failed, and only the second shows a
// notice here.
bool TVentanaDiagnostico::Guardar(const QString& rutaVcd) {
    RevisarGrabacion();
    if (!m_grabador) {
        return false;
    }
    Grabar(false);
    try {
        m_grabador->Guardar(rutaVcd.toStdString());
    } catch (const Exception& e) {
        Aviso(QString::fromStdString(e.Message()), true);
        return false;
    }
    Aviso(QStringLiteral("Guardado en %1 y %2")
              .arg(rutaVcd, QString::fromStdString(TGrabador::RutaCsv(rutaVcd.toStdString()))),
          false);
    return true;
}

void TVentanaDiagnostico::PedirArchivo() {
    const QString ruta = QFileDialog::getSaveFileName(this, QStringLiteral("Guardar la grabación"),
                                                      QStringLiteral("grabacion.vcd"),
                                                      QStringLiteral("Volcado de señales (*.vcd)"));
    // Empty when the user cancels, and then a running recording simply goes on.
    if (!ruta.isEmpty()) {
        Guardar(ruta);
    }
}

void TVentanaDiagnostico::Aviso(const QString& texto, bool error) {
    m_aviso->setText(texto);
    QPalette pal = m_aviso->palette();
    // The normal colour comes from the window's palette, not the label's own, which may still be
    // red from an earlier error.
    pal.setColor(QPalette::WindowText, error ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    m_aviso->setPalette(pal);
}

} // namespace plcmon::diagnostico
