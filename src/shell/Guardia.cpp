#include "shell/Guardia.h"

#include "link/Traza.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/QuitRequest.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <regex>
#include <string_view>

namespace plcmon::shell {

namespace {

bool Empieza(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// The technical words of the driver and the link, as the trace keeps them,
// put in Spanish for the box; the system's own reason (from the C library,
// in the user's language) is kept as it came.
std::string Razon(std::string_view resto) {
    static const std::regex kSinCaracter(R"re(no character within (\d+) ms after "(.*)")re");
    static const std::regex kBufer(R"re((\d+) of (\d+) bytes taken \(transmit buffer full\))re");
    static const std::regex kNingunByte(R"re(0 of (\d+) bytes taken: (.*))re");
    static const std::regex kCola(R"re(transmit queue not empty after (\d+) ms)re");
    static const std::regex kRespuesta(R"re("(.*)" in reply to "(.*)")re");
    static const std::regex kAjustes(R"re(invalid line settings \((.*)\))re");
    static const std::regex kNoPuerto(R"re("(.*)": not a port name \(COM1 to COM8\))re");
    const std::string r(resto);
    std::smatch m;
    if (std::regex_match(r, m, kSinCaracter)) {
        std::string t = "ningún carácter en " + m[1].str() + " ms";
        if (m[2].length() > 0) {
            t += " tras «" + m[2].str() + "»";
        }
        return t;
    }
    if (std::regex_match(r, m, kRespuesta)) {
        return "«" + m[1].str() + "» en respuesta a «" + m[2].str() + "»";
    }
    if (std::regex_match(r, m, kCola)) {
        return "la cola de envío no se vació en " + m[1].str() + " ms";
    }
    if (std::regex_match(r, m, kNoPuerto)) {
        return "«" + m[1].str() + "» no es un nombre de puerto (COM1 a COM8)";
    }
    // From here on: "call: words" or "call: errno text".
    const auto dos = r.find(": ");
    const std::string llamada = dos == std::string::npos ? r : r.substr(0, dos);
    const std::string dicho = dos == std::string::npos ? std::string() : r.substr(dos + 2);
    if (Empieza(dicho, "the device is gone (") && dicho.back() == ')') {
        // The inner text ends with the reason the device could not be reopened.
        std::string dentro = dicho.substr(20, dicho.size() - 21);
        const auto ultimo = dentro.rfind(": ");
        return "el dispositivo ha desaparecido (" +
               (ultimo == std::string::npos ? dentro : dentro.substr(ultimo + 2)) + ")";
    }
    if (llamada == "read" && dicho == "end of file (the line hung up)") {
        return "se colgó la línea al leer";
    }
    if (llamada == "write" && std::regex_match(dicho, m, kBufer)) {
        return "el búfer de envío está lleno: salieron " + m[1].str() + " de " + m[2].str() + " bytes";
    }
    if (llamada == "write" && std::regex_match(dicho, m, kNingunByte)) {
        return "no salió ninguno de " + m[1].str() + " bytes: " + m[2].str();
    }
    if (Empieza(r, "the same device is already open in this program as ")) {
        return "abierto ya como " + r.substr(51);
    }
    if (r == "already open in this program") {
        return "abierto ya en este programa";
    }
    if (r == "held exclusively (TIOCEXCL) by another program") {
        return "otro programa lo tiene en exclusiva";
    }
    if (r == "locked (flock) by another program") {
        return "otro programa lo tiene bloqueado";
    }
    if (r == "no UART at this port") {
        return "no hay ningún puerto serie en ese dispositivo";
    }
    if (r == "too many ports open") {
        return "hay demasiados puertos abiertos";
    }
    if (std::regex_match(r, m, kAjustes)) {
        return "ajustes de línea no válidos (" + m[1].str() + ")";
    }
    if (llamada == "not a terminal") {
        return "no es un terminal: " + dicho;
    }
    if (!dicho.empty()) {
        static const std::pair<const char*, const char*> kLlamadas[] = {
            {"open", "al abrir"}, {"read", "al leer"}, {"write", "al escribir"}};
        for (const auto& [ingles, espanol] : kLlamadas) {
            if (llamada == ingles) {
                return std::string(espanol) + ": " + dicho;
            }
        }
        return "al configurar el puerto (" + llamada + "): " + dicho;
    }
    return r;
}

} // namespace

std::string DetalleEnEspanol(const std::string& detalle, const std::string& dispositivo) {
    static const std::regex kPuerto(R"re(^(COM\d): (.*)$)re");
    std::smatch m;
    if (!std::regex_match(detalle, m, kPuerto)) {
        return Razon(detalle);
    }
    std::string puerto = m[1].str();
    std::string resto = m[2].str();
    std::string ruta = dispositivo;
    if (!resto.empty() && resto[0] == '/') {
        // The driver's words start with the device they speak of.
        const auto fin = resto.find(": ");
        ruta = resto.substr(0, fin);
        resto = fin == std::string::npos ? std::string() : resto.substr(fin + 2);
    }
    std::string t = ruta.empty() ? puerto : puerto + " (" + ruta + ")";
    if (!resto.empty()) {
        t += ": " + Razon(resto);
    }
    return t;
}

QString TextoDetalle(const std::string& mensaje, const std::string& detalle, const std::string& dispositivo,
                     std::int32_t tardia) {
    if (detalle.empty() && tardia < 0) {
        return {};
    }
    QString texto = QString::fromStdString(DetalleEnEspanol(detalle, dispositivo));
    if (mensaje == "El puerto ya está abierto") {
        // Only the driver's own table knows a device this program holds;
        // every other way a port is busy (a lock, the exclusive flag, EBUSY)
        // is someone else's doing. The user reads that in plain words first.
        if (detalle.find("already open in this program") != std::string::npos) {
            texto = QString::fromUtf8("Este programa ya tiene abierto ese dispositivo.\n") + texto;
        } else {
            texto = QString::fromUtf8("Otro programa tiene abierto el puerto.\n") + texto;
        }
    }
    if (tardia >= 0) {
        // A late PLC and a silent one fail alike; only the late reply tells them apart.
        texto += QString::fromUtf8("%1El autómata responde tarde: la última respuesta llegó a %2 ms.")
                     .arg(texto.isEmpty() ? QString() : QStringLiteral("\n"))
                     .arg(tardia);
    }
    return texto;
}

TGuardia::TGuardia(QWidget* ventana) : QObject(ventana), m_ventana(ventana) {
    m_revision = new QTimer(this);
    m_revision->setInterval(kRevisionTardia);
    connect(m_revision, &QTimer::timeout, this, &TGuardia::RevisarTardia);
}

QString TGuardia::Detalle() const {
    const std::string dispositivo = m_dispositivo ? m_dispositivo() : std::string();
    const std::int32_t tardia = m_mensaje == "Timeout" && m_tardia ? m_tardia() : -1;
    return TextoDetalle(m_mensaje, m_detalle, dispositivo, tardia);
}

// A late reply comes after the time-out that raised the box: the box learns of it.
void TGuardia::RevisarTardia() {
    if (!CajaAbierta()) {
        m_revision->stop();
        return;
    }
    const QString detalle = Detalle();
    if (detalle != m_caja->informativeText()) {
        m_caja->setInformativeText(detalle);
        if (auto* linea = m_caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            linea->setTextFormat(Qt::PlainText);
        }
    }
}

bool TGuardia::Ejecutar(const std::function<void()>& f, Origen origen) {
    try {
        f();
        return true;
    } catch (const Exception& e) {
        Fallo(e.Message(), e.Detail(), origen);
    } catch (const std::exception& e) {
        Fallo(e.what(), {}, origen);
    } catch (...) {
        Fallo("Error desconocido", {}, origen);
    }
    return false;
}

void TGuardia::SondeoCorrecto() {
    m_sondeoSilenciado = false;
}

bool TGuardia::CajaAbierta() const {
    return m_caja != nullptr && (m_cajaPendiente || m_caja->isVisible());
}

void TGuardia::Fallo(const std::string& mensaje, const std::string& detalle, Origen origen) {
    if (m_traza != nullptr) {
        m_traza->Fallo(platform::SystemClock().Now(), mensaje, detalle);
    }
    if (CajaAbierta()) {
        return; // one box at a time: this one is traced only
    }
    if (platform::QuitRequest::Instance().Pending()) {
        return; // the program is ending: a wait cut short is no failure to show
    }
    if (origen == Origen::Sondeo) {
        // One box per run of failing polls: a lost line fails its reads and
        // its writes by turns ("Error de lectura", "Error de escritura"), and
        // that is still one failure to the user. The trace has every one.
        if (m_sondeoSilenciado) {
            return;
        }
        m_sondeoSilenciado = true;
    }
    m_mensaje = mensaje;
    m_detalle = detalle;
    Mostrar(QString::fromStdString(mensaje), Detalle());
}

// A modal window that appears while a menu is open closes the menu; inside
// the menu's own opening (the "Modo Monitor" submenu sends its command from
// there) that pulls the menu from under Qt's feet, and the user could never
// reach "Comunicar" past a silent PLC. So the box waits until the event that
// failed is over and no menu is open.
void TGuardia::MostrarSinMenu(QMessageBox* caja) {
    QTimer::singleShot(QApplication::activePopupWidget() != nullptr ? 50 : 0, caja, [this, caja] {
        if (QApplication::activePopupWidget() != nullptr) {
            MostrarSinMenu(caja);
        } else if (caja == m_caja) {
            caja->show();
            m_cajaPendiente = false;
        }
    });
}

// Closing deletes the box, but a box can also end merely hidden (a dialog's
// done() hides it): either way it is over, and it goes.
bool TGuardia::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == m_caja.data() && !m_cajaPendiente && evento->type() == QEvent::Hide &&
        !evento->spontaneous()) {
        Cerrada();
    }
    return QObject::eventFilter(objeto, evento);
}

void TGuardia::Cerrada() {
    if (m_caja != nullptr) {
        m_caja->removeEventFilter(this);
        m_caja->deleteLater();
        m_caja = nullptr;
    }
}

void TGuardia::Mostrar(const QString& mensaje, const QString& detalle) {
    ++m_mostradas;
    if (m_presentador) {
        m_presentador(mensaje);
        return;
    }
    Cerrada(); // a box that ended without a hide event (never shown, say) is let go
    // Shown without a nested event loop: the ticks go on behind the box.
    auto* caja = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), mensaje,
                                 QMessageBox::Ok, m_ventana);
    caja->setAttribute(Qt::WA_DeleteOnClose);
    // It blocks the main window only: the diagnostics window, where the
    // failure is to be looked into, stays usable while the box is up.
    caja->setWindowModality(Qt::WindowModal);
    // Replies are spelt out as "<CR>": never taken for markup.
    caja->setTextFormat(Qt::PlainText);
    if (!detalle.isEmpty()) {
        caja->setInformativeText(detalle);
        if (auto* linea = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            linea->setTextFormat(Qt::PlainText);
            QFont menor = linea->font();
            if (menor.pixelSize() > 0) {
                menor.setPixelSize(std::max(9, menor.pixelSize() * 85 / 100));
            } else {
                menor.setPointSizeF(std::max(7.0, menor.pointSizeF() * 0.85));
            }
            linea->setFont(menor);
            // Wide enough that a device path is never broken in the middle.
            const QFontMetrics fm(menor);
            int palabra = 0;
            for (const QString& p :
                 detalle.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                palabra = std::max(palabra, fm.horizontalAdvance(p));
            }
            int tope = 1600;
            if (const QScreen* pantalla =
                    m_ventana != nullptr ? m_ventana->screen() : QGuiApplication::primaryScreen()) {
                tope = pantalla->availableGeometry().width() * 9 / 10;
            }
            linea->setMinimumWidth(std::min(palabra + fm.horizontalAdvance(QLatin1Char('M')), tope));
        }
    }
    if (m_mensaje == "Timeout" && m_tardia) {
        m_revision->start();
    }
    caja->installEventFilter(this);
    m_caja = caja;
    m_cajaPendiente = true;
    MostrarSinMenu(caja);
}

} // namespace plcmon::shell
