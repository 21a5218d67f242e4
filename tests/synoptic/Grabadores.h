#pragma once
// Recording fakes of the synoptic's interfaces, and a bench that wires them
// to one TSinoptico after FormCreate.
#include "synoptic/Sinoptico.h"

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace plcmon::synoptic::prueba {

// One journal shared by all fakes: the order of calls across interfaces.
using Diario = std::vector<std::string>;

const char* Nombre(Caja caja);
const char* Nombre(Lampara lampara);
const char* Nombre(Campo campo);

class BitmapNombrado : public TBitmap {
  public:
    explicit BitmapNombrado(std::string nombre) : m_nombre(std::move(nombre)) {}
    const std::string& NombreBitmap() const { return m_nombre; }

  private:
    std::string m_nombre;
};

struct Trazo {
    Caja caja = Caja::PaintBox1;
    int x = 0, y = 0;
    const TBitmap* sprite = nullptr;
    bool operator==(const Trazo&) const = default;
};
void PrintTo(const Trazo& t, std::ostream* os);

class LienzoGrabador : public ILienzo {
  public:
    explicit LienzoGrabador(Diario& diario) : m_diario(diario) {}
    void Dibujar(Caja caja, int x, int y, const TBitmap* sprite) override {
        trazos.push_back(Trazo{caja, x, y, sprite});
        m_diario.push_back(std::string("dibujar ") + Nombre(caja));
    }
    std::vector<Trazo> trazos;

  private:
    Diario& m_diario;
};

class LamparasGrabadoras : public ILamparas {
  public:
    explicit LamparasGrabadoras(Diario& diario) : m_diario(diario) {}
    void SetColor(Lampara lampara, TColor color) override {
        colores[lampara] = color;
        ++llamadas;
        m_diario.push_back("lampara");
    }
    std::optional<TColor> Color(Lampara lampara) const {
        auto it = colores.find(lampara);
        return it == colores.end() ? std::nullopt : std::optional<TColor>(it->second);
    }
    std::map<Lampara, TColor> colores;
    int llamadas = 0;

  private:
    Diario& m_diario;
};

// Every box starts with a marker text and colour, so "left unchanged" shows.
class PanelGrabador : public IPanelEstado {
  public:
    static constexpr TColor kColorPrevio = 0x123456;
    static inline const std::string kTextoPrevio = "<previo>";

    explicit PanelGrabador(Diario& diario);
    void SetTexto(Campo campo, const std::string& texto) override;
    void SetColor(Campo campo, TColor color) override;

    std::map<Campo, std::string> textos;
    std::map<Campo, TColor> colores;
    std::vector<std::string> llamadas; // "Edit1 color 255", "Edit1 texto DESACTIVADO"

  private:
    Diario& m_diario;
};

// Plays a script of polls, one entry a tick: an image is a poll that came
// in; nullopt is a tick with none (still on the line, or failed elsewhere).
class SondeoGuionado : public ISondeo {
  public:
    explicit SondeoGuionado(Diario& diario) : m_diario(diario) {}
    bool SondeoCompleto(link::TImagenES& imagen) override {
        if (m_entregado) {
            m_entregado = false; // the next call is the next tick's
            return false;
        }
        ++llamadas;
        m_diario.push_back("sondeo");
        if (guion.empty()) {
            throw std::logic_error("poll without a script");
        }
        std::optional<link::TImagenES> siguiente = guion.front();
        guion.pop_front();
        if (!siguiente) {
            return false;
        }
        imagen = *siguiente;
        m_entregado = true;
        return true;
    }
    std::deque<std::optional<link::TImagenES>> guion;
    int llamadas = 0;

  private:
    Diario& m_diario;
    bool m_entregado = false;
};

class ServiciosGrabadores : public IServicios {
  public:
    explicit ServiciosGrabadores(Diario& diario) : m_diario(diario) {}
    void MessageBeep(unsigned tipo) override { llamadas.push_back("MessageBeep " + std::to_string(tipo)); }
    void SetTimer2(bool habilitado) override {
        timer2 = habilitado;
        llamadas.push_back(habilitado ? "SetTimer2 on" : "SetTimer2 off");
    }
    int GetFreeSystemResources(int tipo) override {
        llamadas.push_back("GetFreeSystemResources " + std::to_string(tipo));
        return recursos;
    }
    bool RecursosMarcado() override {
        m_diario.push_back("marcado?");
        return marcado;
    }
    std::vector<std::string> llamadas; // all but RecursosMarcado
    bool timer2 = false;
    int recursos = 42;
    bool marcado = false;

  private:
    Diario& m_diario;
};

struct Banco {
    Diario diario;
    LienzoGrabador lienzo{diario};
    LamparasGrabadoras lamparas{diario};
    PanelGrabador panel{diario};
    SondeoGuionado sondeo{diario};
    ServiciosGrabadores servicios{diario};
    BitmapNombrado pieza{"BmpPieza"}, empujador{"BmpEmpujador"}, empujadorPieza{"BmpEmpujadorPieza"},
        ventosa{"BmpVentosa"}, ventosaPieza{"BmpVentosaPieza"};
    TSinoptico sin{lienzo, lamparas, panel, sondeo, servicios};

    Banco() { sin.FormCreate(TSprites{&pieza, &empujador, &empujadorPieza, &ventosa, &ventosaPieza}); }
    TEstadoProceso& estado() { return sin.Estado(); }
    // Forget what the fakes recorded so far (their current values stay).
    void Olvidar() {
        diario.clear();
        lienzo.trazos.clear();
        lamparas.llamadas = 0;
        panel.llamadas.clear();
        servicios.llamadas.clear();
    }
};

void PrintTo(const TEstadoProceso& e, std::ostream* os);

} // namespace plcmon::synoptic::prueba

namespace plcmon::synoptic {
// Found by argument-dependent lookup when gtest prints a failing comparison.
inline void PrintTo(const TEstadoProceso& e, std::ostream* os) {
    prueba::PrintTo(e, os);
}
} // namespace plcmon::synoptic
