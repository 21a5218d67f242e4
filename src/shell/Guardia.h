#pragma once
// The application's default handler: every handler the event loop calls runs
// inside Ejecutar, so no exception crosses Qt's loop. A failure is written to
// the trace and shown in a message box; at most one box is open at a time, and
// once a poll failure was boxed, the poll failures that follow it (whatever
// their message) are not boxed again until a poll succeeds or polling is
// started anew.
//
// The box keeps the failure's own message as its text; what the system said
// (the device tried and why it failed) is a second, smaller line below it.
// A box counts as open from its creation until it is hidden, however that
// happens: a box that ends hidden must not silence the ones after it.
#include "platform/Exception.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace plcmon::link {
class IEventos;
}
class QLabel;
class QTimer;
class QWidget;

namespace plcmon::shell {

// The box's second line for a failure and its detail (empty without one):
// the detail in Spanish, after a plain word on who holds a port that is
// already open; with `tardia` >= 0, that the PLC answers late and how late.
QString TextoDetalle(const std::string& mensaje, const std::string& detalle,
                     const std::string& dispositivo = {}, std::int32_t tardia = -1);

// A failure whose box says in plain Spanish what the user can do about it
// (which device was tried, where to choose another); the trace still gets
// the system's own detail.
class EConAviso : public Exception {
  public:
    EConAviso(const Exception& fallo, std::string aviso)
        : Exception(fallo.Message(), fallo.Detail()), m_aviso(std::move(aviso)) {}
    const std::string& Aviso() const noexcept { return m_aviso; }

  private:
    std::string m_aviso;
};

class TGuardia : public QObject {
    Q_OBJECT
  public:
    enum class Origen { Orden, Sondeo };

    explicit TGuardia(QWidget* ventana);

    // Runs `f`; a failure is traced and reported. Returns false when `f` failed.
    bool Ejecutar(const std::function<void()>& f, Origen origen = Origen::Orden);

    void SondeoCorrecto(); // a poll succeeded: the next poll failure is boxed again
    void SondeoIniciado() { SondeoCorrecto(); }

    // Where failures are traced (the --trace sink); may be null.
    void SetTraza(link::IEventos* traza) { m_traza = traza; }
    // Replaces the message box (tests); it is given the box's main text.
    void SetPresentador(std::function<void(const QString&)> p) { m_presentador = std::move(p); }
    // The device of the port in use ("" when not known), for details that
    // name only the port.
    void SetDispositivo(std::function<std::string()> f) { m_dispositivo = std::move(f); }
    // How late (ms) the PLC's last late reply came, -1 when it has sent none
    // lately: a "Timeout" box says so, also when that reply comes while the
    // box is up.
    void SetTardia(std::function<std::int32_t()> f) { m_tardia = std::move(f); }
    // Beats at which an open "Timeout" box looks for a late reply.
    static constexpr int kRevisionTardia = 200; // ms

    // True from the box's creation (it may wait for a menu to close before
    // it shows) until it is closed or hidden.
    bool CajaAbierta() const;
    QMessageBox* Caja() const { return m_caja; }
    int CajasMostradas() const { return m_mostradas; }
    // The second line of the last box reported (also with a presenter).
    const QString& UltimoDetalle() const { return m_ultimoDetalle; }

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

  private:
    // `aviso`, when not empty, is the box's second line instead of the detail.
    void Fallo(const std::string& mensaje, const std::string& detalle, Origen origen,
               const std::string& aviso = {});
    void Mostrar(const QString& mensaje, const QString& detalle);
    void MostrarSinMenu(QMessageBox* caja);
    void Cerrada();
    QString Detalle() const;
    void RevisarTardia();
    void Ensanchar(QLabel* linea, const QString& detalle) const;

    QWidget* m_ventana;
    std::function<std::string()> m_dispositivo;
    std::function<std::int32_t()> m_tardia;
    std::string m_mensaje, m_detalle, m_aviso; // of the box open
    QTimer* m_revision = nullptr;
    QPointer<QMessageBox> m_caja;
    bool m_cajaPendiente = false; // created, not shown yet
    link::IEventos* m_traza = nullptr;
    std::function<void(const QString&)> m_presentador;
    bool m_sondeoSilenciado = false; // a poll failure was boxed and no poll succeeded since
    int m_mostradas = 0;
    QString m_ultimoDetalle;
};

} // namespace plcmon::shell
