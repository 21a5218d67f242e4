/*
 * Writes frames and failures as single lines to the output Abrir picked; with no output open,
 * Linea drops them.
 */
#include "shell/Traza.h"

namespace plcmon::shell {

TTraza::~TTraza() {
    // stderr is borrowed: m_propia stays false for it, so only a file opened here is closed.
    if (m_propia && m_salida != nullptr) {
        std::fclose(m_salida);
    }
}

bool TTraza::Abrir(const std::string& ruta) {
    if (ruta.empty()) {
        m_salida = stderr;
        return true;
    }
    // Append mode keeps what the file already held.
    m_salida = std::fopen(ruta.c_str(), "a");
    m_propia = m_salida != nullptr;
    return m_salida != nullptr;
}

void TTraza::Linea(const std::string& linea) {
    if (m_salida == nullptr) {
        return;
    }
    std::fputs(linea.c_str(), m_salida);
    std::fputc('\n', m_salida);
    std::fflush(m_salida); // a trace must survive a crash or a kill
}

void TTraza::Registrar(const link::RegistroTraza& registro) { Linea(link::FormatearLinea(registro)); }

void TTraza::Fallo(std::uint32_t ms, const std::string& mensaje, const std::string& detalle) {
    Linea(link::FormatearFallo(ms, mensaje, detalle));
}

} // namespace plcmon::shell
