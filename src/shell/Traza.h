#pragma once
// The --trace sink: one line per frame, reply and failure, to a file or to
// standard error.
#include "link/Traza.h"

#include <cstdio>
#include <string>

namespace plcmon::shell {

class TTraza : public link::ITraza {
public:
    TTraza() = default;
    ~TTraza() override;
    TTraza(const TTraza&) = delete;
    TTraza& operator=(const TTraza&) = delete;

    // Empty path: standard error. False when the file cannot be opened.
    bool Abrir(const std::string& ruta);
    bool Activa() const { return m_salida != nullptr; }

    void Registrar(const link::RegistroTraza& registro) override;
    void Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) override;
    void Linea(const std::string& linea);

private:
    std::FILE* m_salida = nullptr;
    bool m_propia = false;
};

} // namespace plcmon::shell
