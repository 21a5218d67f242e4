/*
 * Builds poll results that no link ran and turns a stored failure into its message.
 */
#include "link/Resultado.h"

#include "platform/Exception.h"

namespace plcmon::link {

std::string MensajeDe(const std::exception_ptr& fallo) {
    // Rethrowing a null pointer is undefined, so success is answered first.
    if (!fallo) {
        return {};
    }
    try {
        std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Error desconocido";
    }
}

TResultado SondeoCorrecto(const TImagenES& imagen) {
    TResultado r;
    r.imagen = imagen;
    return r;
}

TResultado SondeoFallido(const std::string& mensaje, const TImagenES& imagen) {
    TResultado r = SondeoCorrecto(imagen);
    // Even an empty message gives a non-null failure, so Correcto() is false.
    r.fallo = std::make_exception_ptr(Exception(mensaje));
    return r;
}

} // namespace plcmon::link
