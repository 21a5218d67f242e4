#pragma once
// What the synoptic layer draws on and sets, without knowing any widget.
// The shell implements these over Qt; tests record calls.
#include "link/ImagenES.h"

#include <cstdint>
#include <string>

namespace plcmon::synoptic {

// Platform colour values: red in the lowest byte.
using TColor = std::uint32_t;
constexpr TColor clVerde = 65280; // pure green (clLime)
constexpr TColor clRojo = 255;    // pure red (clRed)
constexpr TColor clBlanco = 0xFFFFFF;

// A sprite bitmap; opaque here. The shell derives one per picture.
class TBitmap {
  public:
    virtual ~TBitmap() = default;
};

enum class Caja { PaintBox1, PaintBox2, PaintBox3 };

// Copies `sprite` opaquely with its top-left corner at (x, y) of the paint
// box, clipped to the box. A null sprite draws nothing.
class ILienzo {
  public:
    virtual ~ILienzo() = default;
    virtual void Dibujar(Caja caja, int x, int y, const TBitmap* sprite) = 0;
};

enum class Lampara { Shape1, Shape2, Shape3, Shape4, forma1, Shape5 };

// Lamp brush colours. Setting the colour a lamp already has must not repaint.
class ILamparas {
  public:
    virtual ~ILamparas() = default;
    virtual void SetColor(Lampara lampara, TColor color) = 0;
};

enum class Campo { Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Label1 };

// The status panel's boxes. Setting what a box already shows must not repaint.
class IPanelEstado {
  public:
    virtual ~IPanelEstado() = default;
    virtual void SetTexto(Campo campo, const std::string& texto) = 0;
    virtual void SetColor(Campo campo, TColor color) = 0; // Edit boxes only
};

// The polls that completed since the last tick, oldest first: each call
// hands over one (true) until there are none left (false). Polls run
// elsewhere; their failures are reported there and never come here.
class ISondeo {
  public:
    virtual ~ISondeo() = default;
    virtual bool SondeoCompleto(link::TImagenES& imagen) = 0;
};

// Platform services the synoptic uses.
class IServicios {
  public:
    virtual ~IServicios() = default;
    virtual void MessageBeep(unsigned tipo) = 0;
    virtual void SetTimer2(bool habilitado) = 0;      // the 100 ms cycle timer
    virtual int GetFreeSystemResources(int tipo) = 0; // whole percentage
    virtual bool RecursosMarcado() = 0;               // "Mostrar Datos" checked
};

} // namespace plcmon::synoptic
